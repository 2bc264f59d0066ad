// A definition group source answering from files held in memory: group 0 of
// an archive is "not downloaded yet" while the archive is pending, and a file
// id listed as late is not ready when asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "asset/texture/definition_tables.h"
#include "core/memory/shared_block.h"

namespace kel::test {

class MemoryDefinitionSource final : public DefinitionGroupSource {
public:
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t) override {
        ++asks[archive];
        if (pending.count(archive) != 0) return LoadStatus::kNotYet;
        return limits.count(archive) != 0 ? LoadStatus::kReady : LoadStatus::kFailed;
    }
    uint32_t GroupFileLimit(uint32_t archive, uint32_t) override {
        auto it = limits.find(archive);
        return it != limits.end() ? it->second : 0;
    }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t, uint32_t file) override {
        if (late.count(file) != 0) return LoadStatus::kNotYet;
        auto it = files.find({archive, file});
        if (it == files.end()) return LoadStatus::kFailed;
        out = MakeShared<ByteBuffer>(it->second.size());
        std::copy(it->second.begin(), it->second.end(), out->Data());
        return LoadStatus::kReady;
    }
    void Put(uint32_t archive, uint32_t file, std::vector<uint8_t> bytes) {
        files[{archive, file}] = std::move(bytes);
        limits[archive] = std::max(limits[archive], file + 1);
    }

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> files;
    std::map<uint32_t, uint32_t> limits;
    std::set<uint32_t> pending;
    std::set<uint32_t> late;
    std::map<uint32_t, int> asks;
};

}  // namespace kel::test

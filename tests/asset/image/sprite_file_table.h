// The sprite archive as a table for the texture manager and sprite store
// tests: a group answers ready with its bytes, not yet while it has not
// "arrived", failed when the archive does not list it. Every request is counted.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cache/client/archive_index.h"
#include "core/memory/shared_block.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_source.h"

namespace kel::testing {

class SpriteFileTable final : public DefinitionSource {
public:
    void Arrive(uint32_t group, const std::vector<uint8_t>& bytes) { files[group] = bytes; }
    void Unlist(uint32_t group) { unlisted.insert(group); }

    bool HasMasterIndex() const override { return true; }
    uint32_t ArchiveCount() const override { return 60; }
    LoadStatus IndexStatus(uint32_t) override { return LoadStatus::kReady; }
    const ArchiveIndex& Index(uint32_t) const override { return index_; }
    bool PollArchiveOpen(uint32_t) override { return true; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                           uint8_t) override {
        ++requests[group];
        if (archive != 8 || file != 0 || unlisted.count(group)) return LoadStatus::kFailed;
        auto it = files.find(group);
        if (it == files.end()) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(it->second.size());
        if (!it->second.empty()) out->WriteBytes(it->second.data(), it->second.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t) override {
        ++ensures[group];
        if (archive != 8 || unlisted.count(group)) return LoadStatus::kFailed;
        return files.count(group) ? LoadStatus::kReady : LoadStatus::kNotYet;
    }
    void ForgetGroup(uint32_t, uint32_t) override {}
    const ArchiveDescriptor* Descriptor(uint32_t) const override { return nullptr; }
    std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t) override { return nullptr; }

    std::map<uint32_t, std::vector<uint8_t>> files;
    std::set<uint32_t> unlisted;
    std::map<uint32_t, int> requests;
    std::map<uint32_t, int> ensures;

private:
    ArchiveIndex index_;
};

}  // namespace kel::testing

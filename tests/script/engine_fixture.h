// A script manager over a registry whose scripts archive the test fills with
// hand-typed script bytes, and a named index of that archive for triggers.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "cache/client/archive_index.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_registry.h"
#include "kx9/index_writer.h"
#include "script/script_cache.h"
#include "script/script_manager.h"
#include "script_test_support.h"

namespace kel::script_test {

class EngineClient : public RegistryRecordingClient {
public:
    LoadStatus ScriptsIndex(const ArchiveIndex** out) override {
        if (!indexReady) return LoadStatus::kNotYet;
        *out = &index;
        return LoadStatus::kReady;
    }
    bool indexReady = true;
    ArchiveIndex index;
};

class EngineFixture {
public:
    explicit EngineFixture(int32_t capacity = ScriptCache::kDefaultCapacity) : cache(client, capacity) {
        client.registry = &registry;
        client.scriptCache = &cache;
        manager = std::make_unique<ScriptManager>(client);
        client.scriptManager = manager.get();
    }

    // Group `id` of the scripts archive holds `bytes`.
    void SetScript(uint32_t id, const std::vector<uint8_t>& bytes) {
        if (registry.scriptGroupTable.size() <= id) registry.scriptGroupTable.resize(id + 1);
        ByteBuffer buffer(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
        registry.scriptGroupTable[id] = std::move(buffer);
    }
    // The index names group g by hash h, for each pair.
    void NameGroups(const std::map<uint32_t, int32_t>& hashes) {
        std::vector<kx9peer::IndexGroup> groups;
        for (const auto& [id, hash] : hashes) {
            kx9peer::IndexGroup g;
            g.id = id;
            g.nameHash = hash;
            g.version = 1;
            g.fileIds = {0};
            groups.push_back(g);
        }
        const kx9peer::Bytes bytes = kx9peer::EncodeArchiveIndex(1, kx9peer::kIndexNames, groups);
        ByteBuffer buffer(bytes.size());
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
        ArchiveIndex::Clear(client.index);
        ArchiveIndex::DecodeWithHeader(client.index, buffer);
    }

    EngineClient client;
    DefinitionRegistry registry;
    ScriptCache cache;
    std::unique_ptr<ScriptManager> manager;
};

// The trailer of a script without switch tables: the instruction count and
// the int, string and long local counts, no arguments.
inline std::vector<uint8_t> Trailer(uint8_t instructions, uint8_t ints, uint8_t strings, uint8_t longs) {
    return {0, 0, 0, instructions, 0, ints, 0, strings, 0, longs, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01};
}

inline std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace kel::script_test

// What the definition registry's tests share: a small definition class with
// a few opcodes, a type list that answers from a DefinitionArchive, and an
// archive that serves a real archive index and hand-made unpacked groups,
// standing in for the update client where a test must choose when data
// arrives.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "core/memory/shared_block.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/registry/object/param_map.h"
#include "defs/registry/pools/definition_pool.h"
#include "kx9/index_writer.h"

namespace kel::test {

using Bytes = std::vector<uint8_t>;

// Opcodes: 1 a u16 value, 2 a u32 key, 3 not yet while `holdBack` is set,
// 249 a parameter list; any other reads nothing.
struct TestDefinition : Definition {
    static constexpr int32_t kPoolCapacity = 4;
    static inline bool holdBack = false;
    static inline int32_t finished = 0;

    TestDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {}

    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override {
        switch (opcode) {
            case 1:
                value = buffer.ReadU16();
                break;
            case 2:
                key = buffer.ReadU32();
                break;
            case 3:
                if (holdBack) return LoadStatus::kNotYet;
                break;
            case 249:
                ParamMap::ReadList(*this, buffer);
                break;
            default:
                break;
        }
        return LoadStatus::kReady;
    }
    void FinishDecode() override {
        ++finished;
        finishedHere = true;
    }

    int32_t value = -1;
    uint32_t key = 0;
    bool finishedHere = false;
};

// Same class, other routes: the heap, and the thread block pools.
struct HeapDefinition : TestDefinition {
    static constexpr int32_t kPoolCapacity = 0;
    using TestDefinition::TestDefinition;
};
struct BlockPoolDefinition : TestDefinition {
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;
    using TestDefinition::TestDefinition;
};

// Unpacked multi-file group as the update client holds it: layout byte 1,
// then n + 1 big-endian offsets, then the files.
inline Bytes UnpackedGroup(const std::vector<Bytes>& files) {
    Bytes out{1};
    uint32_t at = static_cast<uint32_t>(1 + 4 * (files.size() + 1));
    auto put = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    put(at);
    for (const Bytes& f : files) {
        at += static_cast<uint32_t>(f.size());
        put(at);
    }
    for (const Bytes& f : files) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// One archive: its groups' file ids and bytes; the index is encoded by the
// project's own index writer and decoded by the client's decoder.
class FakeArchive final : public DefinitionArchive {
public:
    explicit FakeArchive(uint32_t id) { descriptor_.id = id; }

    // Adds a group of files (file id -> bytes); not served until Deliver.
    void AddGroup(uint32_t group, const std::map<uint32_t, Bytes>& files) { groups_[group] = files; }
    // Encodes the index from the groups added so far; IndexStatus is ready after.
    void PublishIndex() {
        std::vector<kx9peer::IndexGroup> list;
        for (const auto& [id, files] : groups_) {
            kx9peer::IndexGroup g;
            g.id = id;
            g.version = 1;
            for (const auto& f : files) g.fileIds.push_back(f.first);
            list.push_back(g);
        }
        Bytes encoded = kx9peer::EncodeArchiveIndex(1, 0, list);
        ByteBuffer buffer(encoded.size());
        std::memcpy(buffer.Data(), encoded.data(), encoded.size());
        ArchiveIndex::Clear(index_);
        ArchiveIndex::DecodeWithHeader(index_, buffer);
        indexReady_ = true;
    }
    void Deliver(uint32_t group) { delivered_.insert(group); }
    void DeliverAll() {
        for (const auto& g : groups_) delivered_.insert(g.first);
    }
    // Replaces the bytes served for a group (a damaged copy, say).
    void SetRawGroup(uint32_t group, const Bytes& bytes) { raw_[group] = bytes; }
    void FailFile(uint32_t group, uint32_t file, bool fail) {
        if (fail)
            failed_.insert({group, file});
        else
            failed_.erase({group, file});
    }

    const ArchiveDescriptor& Descriptor() const override { return descriptor_; }
    LoadStatus IndexStatus() override { return indexReady_ ? LoadStatus::kReady : LoadStatus::kNotYet; }
    const ArchiveIndex& Index() const override { return index_; }
    bool PollOpen() override { return open; }
    LoadStatus TakeGroup(SharedRef<ByteBuffer>& out, uint32_t group, uint8_t) override {
        ++takes;
        if (!index_.GroupExists(group)) return LoadStatus::kFailed;
        if (delivered_.count(group) == 0) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(GroupBytes(group));
        return LoadStatus::kReady;
    }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file, uint8_t, bool) override {
        ++fileRequests;
        if (!indexReady_) return LoadStatus::kNotYet;
        if (!index_.FileExists(group, file) || failed_.count({group, file}) != 0) return LoadStatus::kFailed;
        if (delivered_.count(group) == 0) return LoadStatus::kNotYet;
        const Bytes& bytes = groups_.at(group).at(file);
        out = MakeShared<ByteBuffer>(ToBuffer(bytes));
        return LoadStatus::kReady;
    }

    bool open = true;
    int32_t takes = 0;
    int32_t fileRequests = 0;

private:
    static ByteBuffer ToBuffer(const Bytes& bytes) {
        ByteBuffer b(bytes.size());
        if (!bytes.empty()) std::memcpy(b.Data(), bytes.data(), bytes.size());
        return b;
    }
    ByteBuffer GroupBytes(uint32_t group) const {
        auto raw = raw_.find(group);
        if (raw != raw_.end()) return ToBuffer(raw->second);
        const auto& files = groups_.at(group);
        if (files.size() == 1 && files.begin()->first == 0) return ToBuffer(files.begin()->second);
        std::vector<Bytes> list;
        for (const auto& f : files) list.push_back(f.second);
        return ToBuffer(UnpackedGroup(list));
    }

    ArchiveDescriptor descriptor_;
    ArchiveIndex index_;
    bool indexReady_ = false;
    std::map<uint32_t, std::map<uint32_t, Bytes>> groups_;
    std::map<uint32_t, Bytes> raw_;
    std::set<uint32_t> delivered_;
    std::set<std::pair<uint32_t, uint32_t>> failed_;
};

// A type list over one archive, with counts taken from its index.
class TestOwner final : public DefinitionOwner {
public:
    TestOwner(DefinitionArchive& archive, int32_t typeId, int32_t bits)
        : archive_(archive), typeId_(typeId), bits_(bits) {}

    // The counts as the list takes them once the index is ready.
    void Count() {
        const ArchiveIndex& index = archive_.Index();
        if (bits_ == 0) {
            fileTotal_ = static_cast<int32_t>(index.GroupFileLimit(static_cast<uint32_t>(typeId_)));
            groupCount_ = 1;
            return;
        }
        groupCount_ = index.maxGroupId + 1;
        fileTotal_ = 0;
        for (int32_t g = 0; g <= index.maxGroupId; ++g)
            fileTotal_ += static_cast<int32_t>(index.GroupFileLimit(static_cast<uint32_t>(g)));
    }

    int32_t TypeId() const override { return typeId_; }
    int32_t Bits() const override { return bits_; }
    int32_t FileTotal() const override { return fileTotal_; }
    int32_t GroupCount() const override { return groupCount_; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, const ArchiveDescriptor&, int32_t id, uint8_t priority,
                           bool urgent) override {
        return archive_.RequestFile(out, GroupOf(id), FileOf(id), priority, urgent);
    }
    LoadStatus AcceptDefinition(SharedRef<Definition>& definition) override {
        ++accepted;
        return refuse.count(definition->Id()) != 0 ? LoadStatus::kNotYet : LoadStatus::kReady;
    }
    void OnAllDefinitionsLoaded() override {
        ++allLoaded;
        if (onAllLoaded) onAllLoaded();
    }

    int32_t accepted = 0;
    int32_t allLoaded = 0;
    std::set<int32_t> refuse;
    std::function<void()> onAllLoaded;

private:
    DefinitionArchive& archive_;
    int32_t typeId_;
    int32_t bits_;
    int32_t fileTotal_ = 0;
    int32_t groupCount_ = 0;
};

// A definition file: opcode 1 with `value`, opcode 2 with `key`, then 0.
inline Bytes DefinitionFile(uint16_t value, uint32_t key = 0) {
    return Bytes{1,
                 static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value),
                 2,
                 static_cast<uint8_t>(key >> 24),
                 static_cast<uint8_t>(key >> 16),
                 static_cast<uint8_t>(key >> 8),
                 static_cast<uint8_t>(key),
                 0};
}

inline ByteBuffer BufferOf(const Bytes& bytes) {
    ByteBuffer b(bytes.size());
    if (!bytes.empty()) std::memcpy(b.Data(), bytes.data(), bytes.size());
    return b;
}

}  // namespace kel::test

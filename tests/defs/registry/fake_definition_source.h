// An update client for the registry's tests: archive indexes become ready
// when a test says so, files come from a table, and every index question is
// logged with the registry's poll count at the time.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "cache/client/archive_index.h"
#include "core/memory/shared_block.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_source.h"
#include "kx9/index_writer.h"

namespace kel::registry_test {

class FakeDefinitionSource : public DefinitionSource {
public:
    static constexpr uint32_t kArchives = 64;

    FakeDefinitionSource() {
        for (auto& index : indexes_) index = std::make_unique<ArchiveIndex>();
        for (uint32_t a = 0; a < kArchives; ++a) descriptors_[a].id = a;
    }
    // A whole group's unpacked bytes, as the kind-2 back-end takes them.
    void SetGroup(uint32_t archive, uint32_t group, const std::vector<uint8_t>& bytes) {
        groups_[{archive, group}] = bytes;
    }
    LoadStatus TakeGroup(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group) {
        if (!master || !ready_.count(archive)) return LoadStatus::kNotYet;
        if (!indexes_[archive]->GroupExists(group)) return LoadStatus::kFailed;
        auto it = groups_.find({archive, group});
        if (it == groups_.end()) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(it->second.size());
        out->WriteBytes(it->second.data(), it->second.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }

    // The archive's index, listing `groups` (group id -> file ids); held from
    // the next question on.
    void SetIndex(uint32_t archive, const std::map<uint32_t, std::vector<uint32_t>>& groups) {
        std::vector<kx9peer::IndexGroup> list;
        for (const auto& [id, files] : groups) {
            kx9peer::IndexGroup g;
            g.id = id;
            g.version = 1;
            g.fileIds = files;
            list.push_back(g);
        }
        const kx9peer::Bytes bytes = kx9peer::EncodeArchiveIndex(1, 0, list);
        ByteBuffer buffer(bytes.size());
        buffer.WriteBytes(bytes.data(), bytes.size());
        buffer.SetPosition(0);
        ArchiveIndex::Clear(*indexes_[archive]);
        ArchiveIndex::DecodeWithHeader(*indexes_[archive], buffer);
        ready_.insert(archive);
    }
    // Every archive the registry polls, with one single-file group each.
    void SetAllIndexes(const std::set<uint32_t>& except = {}) {
        for (uint32_t a : {2u, 3u, 8u, 12u, 13u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 24u, 25u, 26u, 27u, 29u})
            if (!except.count(a)) SetIndex(a, {});
        // The start-up records, each holding only its end marker.
        if (!except.count(28)) {
            std::map<uint32_t, std::vector<uint32_t>> startup;
            for (uint32_t g : {1u, 3u, 4u, 6u, 7u, 9u, 10u, 12u}) {
                startup[g] = {0};
                SetFile(28, g, 0, {0});
            }
            SetIndex(28, startup);
        }
    }
    void RemoveFile(uint32_t archive, uint32_t group, uint32_t file) { files_.erase({archive, group, file}); }
    void SetFile(uint32_t archive, uint32_t group, uint32_t file, const std::vector<uint8_t>& bytes) {
        files_[{archive, group, file}] = bytes;
    }

    bool HasMasterIndex() const override { return master; }
    uint32_t ArchiveCount() const override { return kArchives - 1; }
    LoadStatus IndexStatus(uint32_t archive) override {
        asked.emplace_back(archive, pollCount ? *pollCount : 0);
        if (!master) return LoadStatus::kNotYet;
        return ready_.count(archive) ? LoadStatus::kReady : LoadStatus::kNotYet;
    }
    const ArchiveIndex& Index(uint32_t archive) const override { return *indexes_[archive]; }
    bool PollArchiveOpen(uint32_t) override { return true; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                           uint8_t) override {
        // As the update client answers: a file the archive's index does not
        // list can never come, while a listed one not held yet is on its way.
        if (master && ready_.count(archive) && !indexes_[archive]->FileExists(group, file))
            return LoadStatus::kFailed;
        auto it = files_.find({archive, group, file});
        if (it == files_.end()) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(it->second.size());
        out->WriteBytes(it->second.data(), it->second.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t) override {
        for (const auto& [key, bytes] : files_)
            if (std::get<0>(key) == archive && std::get<1>(key) == group) return LoadStatus::kReady;
        return LoadStatus::kNotYet;
    }
    void ForgetGroup(uint32_t archive, uint32_t group) override { forgotten.emplace_back(archive, group); }
    const ArchiveDescriptor* Descriptor(uint32_t archive) const override { return &descriptors_[archive]; }
    std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t archive) override;

    // Poll calls at which `archive` was asked for.
    std::vector<uint32_t> AskedAt(uint32_t archive) const {
        std::vector<uint32_t> at;
        for (const auto& [a, poll] : asked)
            if (a == archive) at.push_back(poll);
        return at;
    }

    bool master = true;
    const uint32_t* pollCount = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    std::vector<std::pair<uint32_t, uint32_t>> forgotten;

private:
    std::unique_ptr<ArchiveIndex> indexes_[kArchives];
    std::set<uint32_t> ready_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> files_;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> groups_;
    ArchiveDescriptor descriptors_[kArchives];
};

// One archive of the fake as a back-end sees it.
class FakeArchive final : public DefinitionArchive {
public:
    FakeArchive(FakeDefinitionSource& source, uint32_t archive) : source_(source), archive_(archive) {}
    const ArchiveDescriptor& Descriptor() const override { return *source_.Descriptor(archive_); }
    LoadStatus IndexStatus() override { return source_.IndexStatus(archive_); }
    const ArchiveIndex& Index() const override { return source_.Index(archive_); }
    bool PollOpen() override { return source_.PollArchiveOpen(archive_); }
    LoadStatus TakeGroup(SharedRef<ByteBuffer>& out, uint32_t group, uint8_t) override {
        return source_.TakeGroup(out, archive_, group);
    }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file, uint8_t priority,
                           bool) override {
        return source_.RequestFile(out, archive_, group, file, priority);
    }

private:
    FakeDefinitionSource& source_;
    uint32_t archive_;
};

inline std::unique_ptr<DefinitionArchive> FakeDefinitionSource::MakeArchive(uint32_t archive) {
    return std::make_unique<FakeArchive>(*this, archive);
}

}  // namespace kel::registry_test

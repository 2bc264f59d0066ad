// Back-end kind 3: every id of the type is requested and decoded while the
// registry drives its loading, into one array indexed by id; afterwards Get
// is an array access and nothing is fetched, trimmed or cleared again. A
// damaged file leaves its entry empty and counts as settled, so the type
// still finishes.
#pragma once

#include <cstdint>
#include <vector>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/backends/definition_backend.h"
#include "defs/registry/backends/definition_maker.h"
#include "defs/registry/containers/request_state_array.h"

namespace kel {

// Main thread only.
template <typename T>
class ArrayBackend final : public DefinitionBackend {
public:
    ArrayBackend(DefinitionOwner* owner, DefinitionArchive* archive, int32_t ticksPerSecond = 50)
        : DefinitionBackend(owner, archive), ticksPerSecond_(ticksPerSecond) {}

    LoadStatus LoadStep() override {
        if (state_ == 2) return LoadStatus::kReady;
        idCount_ = owner_->FileTotal() < 0 ? 0 : owner_->FileTotal();
        if (state_ == 0) {
            entries_.assign(static_cast<size_t>(idCount_), SharedRef<Definition>());
            const LoadStatus indexStatus = archive_->IndexStatus();
            if (indexStatus != LoadStatus::kReady) return indexStatus;
            const ArchiveIndex& index = archive_->Index();
            requests_ = RequestStateArray(static_cast<uint32_t>(idCount_), ticksPerSecond_);
            for (int32_t id = 0; id < idCount_; ++id) {
                if (index.FileExists(owner_->GroupOf(id), owner_->FileOf(id)))
                    requests_.SetWanted(static_cast<uint32_t>(id));
                else
                    ++resolved_;
            }
            state_ = 1;
        }
        const LoadStatus indexStatus = archive_->IndexStatus();
        if (indexStatus != LoadStatus::kReady) return indexStatus;
        const ArchiveDescriptor& archive = archive_->Descriptor();
        const uint8_t priority = DefinitionFilePriority(archive);
        for (int32_t id = 0; id < idCount_; ++id) {
            const auto slot = static_cast<uint32_t>(id);
            if (!requests_.ShouldRequest(slot)) continue;
            SharedRef<ByteBuffer> file;
            const LoadStatus fetched = owner_->RequestFile(file, archive, id, priority, true);
            if (fetched != LoadStatus::kReady || !file) {
                requests_.SetWaiting(slot);
                continue;
            }
            SharedRef<Definition> made;
            const LoadStatus result = MakeDefinition<T>(owner_, id, file.Get(), made);
            if (result == LoadStatus::kNotYet) return LoadStatus::kNotYet;
            // Failed: damaged, logged by the maker; the entry stays empty.
            if (result == LoadStatus::kReady) entries_[slot] = std::move(made);
            ++resolved_;
            requests_.SetDone(slot);
        }
        if (resolved_ < idCount_) return LoadStatus::kNotYet;
        owner_->OnAllDefinitionsLoaded();
        state_ = 2;
        requests_ = RequestStateArray();
        return LoadStatus::kReady;
    }

    void Clear() override {}
    void Trim(uint32_t) override {}
    void SetCapacity(uint32_t) override {}
    bool IsLoaded() const override { return state_ == 2; }
    int32_t LoadedCount() const override { return resolved_; }

    // Before the first step the type's empty handle; while loading the
    // entry, empty until decoded, with not yet; loaded, the entry with
    // ready. An id outside the type answers the empty handle, failed.
    const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) override {
        if (state_ == 0) {
            Put(status, LoadStatus::kNotYet);
            return &EmptyDefinitionHandle<T>();
        }
        if (id < 0 || static_cast<size_t>(id) >= entries_.size()) {
            Put(status, state_ == 2 ? LoadStatus::kFailed : LoadStatus::kNotYet);
            return &EmptyDefinitionHandle<T>();
        }
        Put(status, state_ == 2 ? LoadStatus::kReady : LoadStatus::kNotYet);
        return &entries_[static_cast<size_t>(id)];
    }

    SharedRef<Definition> LoadUncached(int32_t) override { return EmptyDefinitionHandle<T>(); }

    int32_t State() const { return state_; }
    int32_t IdCount() const { return idCount_; }

private:
    int32_t ticksPerSecond_;
    int32_t state_ = 0;  // 0 not started, 1 loading, 2 loaded
    int32_t resolved_ = 0;
    int32_t idCount_ = 0;
    std::vector<SharedRef<Definition>> entries_;
    RequestStateArray requests_;
};

}  // namespace kel

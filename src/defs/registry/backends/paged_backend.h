// Back-end kind 2: first every group of the type is taken from the cache into
// memory; then a definition is decoded from those bytes the first time its id
// is asked for and kept in the id table, which the registry sweeps slowly.
// A definition whose file is damaged answers failed, once logged, while the
// rest of its group decodes.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "core/containers/zero_array.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/backends/definition_backend.h"
#include "defs/registry/backends/definition_maker.h"
#include "defs/registry/containers/definition_id_table.h"
#include "defs/registry/containers/request_state_array.h"

namespace kel {

// Main thread only. One decode buffer per back-end: a decode must not start
// another decode on the same back-end.
template <typename T>
class PagedBackend final : public DefinitionBackend {
public:
    PagedBackend(DefinitionOwner* owner, DefinitionArchive* archive) : DefinitionBackend(owner, archive) {}

    LoadStatus LoadStep() override {
        if (state_ == 2) return LoadStatus::kReady;
        const LoadStatus indexStatus = archive_->IndexStatus();
        if (indexStatus != LoadStatus::kReady) return indexStatus;
        const ArchiveIndex& index = archive_->Index();
        const int32_t groups = owner_->GroupCount() < 0 ? 0 : owner_->GroupCount();
        const uint32_t slots = owner_->Bits() == 0 ? 1u : static_cast<uint32_t>(groups);
        total_ = static_cast<uint32_t>(owner_->FileTotal()) + static_cast<uint32_t>(groups);
        if (state_ == 0) {
            requests_ = RequestStateArray(slots);
            for (uint32_t slot = 0; slot < slots; ++slot) {
                if (index.GroupExists(GroupOfSlot(slot)))
                    requests_.SetWanted(slot);
                else
                    ++done_;
            }
            groupBytes_.Resize(0);
            groupBytes_.Resize(slots);
            state_ = 1;
        }
        if (!archive_->PollOpen()) return LoadStatus::kNotYet;
        for (uint32_t slot = 0; slot < requests_.Size(); ++slot) {
            if (requests_.StateOf(slot) != RequestStateArray::kDone && requests_.ShouldRequest(slot))
                FetchGroup(index, GroupOfSlot(slot), slot);
        }
        if (done_ < total_) return LoadStatus::kNotYet;
        requests_ = RequestStateArray();
        state_ = 2;
        return LoadStatus::kReady;
    }

    void Clear() override { table_.Clear(); }
    void Trim(uint32_t) override { table_.Sweep(); }
    void SetCapacity(uint32_t) override {}
    bool IsLoaded() const override { return state_ == 2; }
    int32_t LoadedCount() const override { return static_cast<int32_t>(done_); }

    const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) override {
        const SharedRef<Definition>* empty = &EmptyDefinitionHandle<T>();
        if (state_ != 2) {
            Put(status, LoadStatus::kNotYet);
            return empty;
        }
        const SharedRef<Definition>* kept = table_.Find(id, empty);
        if (*kept) {
            Put(status, LoadStatus::kReady);
            return kept;
        }
        SharedRef<Definition> made;
        const LoadStatus result = DecodeDefinition(id, made);
        Put(status, result);
        if (result != LoadStatus::kReady) return empty;
        return table_.Store(id, made);
    }

    SharedRef<Definition> LoadUncached(int32_t id) override {
        SharedRef<Definition> made;
        DecodeDefinition(id, made);
        return made;
    }

    // Decodes `id` from the held group bytes: ready with `out`; failed when
    // the index lacks the file or the file is damaged; not yet when the index
    // is not held (the update client may have dropped it), the decode or the
    // accept hook must wait, or no object could be had. A negative id gives
    // a new undecoded default definition.
    LoadStatus DecodeDefinition(int32_t id, SharedRef<Definition>& out) {
        out.Reset();
        if (id < 0) {
            out = DefinitionPool<T>::Allocate(owner_, id);
            return out ? LoadStatus::kReady : LoadStatus::kNotYet;
        }
        if (archive_->IndexStatus() != LoadStatus::kReady) return LoadStatus::kNotYet;
        if (!damaged_.empty() && damaged_.count(id) != 0) return LoadStatus::kFailed;
        const ArchiveIndex& index = archive_->Index();
        const uint32_t group = owner_->GroupOf(id);
        const uint32_t file = owner_->FileOf(id);
        if (!index.FileExists(group, file)) return LoadStatus::kFailed;
        const uint32_t slot = owner_->GroupCount() <= 1 ? 0 : group;
        if (slot >= groupBytes_.Count()) return LoadStatus::kFailed;
        const GroupFileBlob& bytes = groupBytes_[slot];
        try {
            // A group of one file is that file, whatever its id: it has no
            // layout to look the file up in.
            const uint32_t files = index.singleValue ? index.groupCount : index.FileCountOf(group);
            if (files == 1) {
                decodeBuffer_.Resize(bytes.size);
                if (bytes.size != 0) std::memcpy(decodeBuffer_.Data(), bytes.data, bytes.size);
                decodeBuffer_.SetPosition(0);
            } else {
                AssignGroupFile(decodeBuffer_, bytes.data, bytes.size, index.FileIndexOf(group, file),
                                GroupRef{archive_->Descriptor().id, group});
            }
        } catch (const KelException& e) {
            damaged_.insert(id);
            Logger::Instance().Log("definitions: type %d id %d is damaged and left out: %s", owner_->TypeId(), id,
                                   e.Message());
            return LoadStatus::kFailed;
        }
        const LoadStatus result = MakeDefinition<T>(owner_, id, &decodeBuffer_, out);
        if (result == LoadStatus::kFailed) damaged_.insert(id);
        return result;
    }

    int32_t State() const { return state_; }
    uint32_t Total() const { return total_; }
    const DefinitionIdTable& Table() const { return table_; }
    const GroupFileBlob& GroupBytes(uint32_t slot) const { return groupBytes_[slot]; }

private:
    uint32_t GroupOfSlot(uint32_t slot) const {
        return owner_->Bits() == 0 ? static_cast<uint32_t>(owner_->TypeId()) : slot;
    }

    // Takes one group out of the cache; a group not yet there stays wanted
    // and is asked for again on the next step.
    void FetchGroup(const ArchiveIndex& index, uint32_t group, uint32_t slot) {
        SharedRef<ByteBuffer> data;
        if (archive_->TakeGroup(data, group, 0) != LoadStatus::kReady || !data) return;
        groupBytes_.Fill(slot, data->Data(), data->Length());
        done_ += index.GroupFileLimit(group) + 1;
        requests_.SetDone(slot);
    }

    int32_t state_ = 0;  // 0 not started, 1 loading, 2 loaded
    uint32_t done_ = 0;
    uint32_t total_ = 0;
    DefinitionIdTable table_;
    // The unpacked bytes of each group slot, held until the back-end goes.
    GroupFileBlobs groupBytes_;
    ByteBuffer decodeBuffer_;
    RequestStateArray requests_;
    // Ids whose file was found damaged: answered failed without another decode.
    std::unordered_set<int32_t> damaged_;
};

}  // namespace kel

// The type list: one object per loaded definition type, derived per type. It
// knows the type's record and archive, counts the type's files and groups from
// the archive index when it is made, owns the type's loading back-end, passes
// the registry's maintenance calls on to it and answers the back-end's hooks
// (fetch a file, accept a decoded definition, everything resolved).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/backends/definition_backend.h"
#include "defs/registry/definition_type_table.h"
#include "defs/registry/object/definition_owner.h"

namespace kel {

class DefinitionTypeList : public DefinitionOwner {
public:
    // Counts from the archive's index, which the registry only creates a list
    // for once it is held; types 27 and 28 count their two archives themselves.
    DefinitionTypeList(const void* gameRecord, const uint32_t* language, std::unique_ptr<DefinitionArchive> archive,
                       const DefinitionTypeRecord* record);
    // The back-end goes first: its definitions point back at this list.
    ~DefinitionTypeList() override { backend_.reset(); }

    // Forwarded to the back-end unchanged.
    virtual void SetCapacity(uint32_t capacity) { backend_->SetCapacity(capacity); }
    virtual LoadStatus LoadStep() { return backend_->LoadStep(); }
    virtual void Clear() { backend_->Clear(); }
    virtual void Trim(uint32_t maxAge) { backend_->Trim(maxAge); }
    virtual bool IsLoaded() const { return backend_->IsLoaded(); }
    virtual int32_t LoadedCount() const { return backend_->LoadedCount(); }
    // The back-end's lookup: its entry or the type's empty handle.
    virtual const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) { return backend_->Get(id, status); }

    // The phrase index step the registry runs once Ready; only the chat
    // phrase list has one.
    virtual bool IndexComplete() const { return true; }
    virtual void ExtendIndex() {}
    // The registry's world flag, copied by the lists whose content it gates.
    virtual void CopyWorldFlag(uint8_t flag) { (void)flag; }

    // The plain file request: not yet while the index is coming, failed when
    // the archive does not have the file.
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive, int32_t id,
                           uint8_t priority, bool urgent) override;

    int32_t TypeId() const override { return record_->id; }
    int32_t Bits() const override { return record_->bits; }
    int32_t FileTotal() const override { return fileCount; }
    int32_t GroupCount() const override { return groupCount; }

    // A back-end held before is destroyed.
    void AttachBackend(std::unique_ptr<DefinitionBackend> backend) { backend_ = std::move(backend); }
    DefinitionBackend* Backend() const { return backend_.get(); }
    DefinitionArchive* ArchiveAccess() const { return archive_.get(); }
    uint32_t Archive() const { return archive_ ? archive_->Descriptor().id : 0; }
    const DefinitionTypeRecord* Record() const { return record_; }
    const void* GameRecord() const { return gameRecord_; }
    const uint32_t* Language() const { return language_; }

    int32_t fileCount = 0;
    int32_t idLimit = 0;
    int32_t groupCount = 1;

private:
    const void* gameRecord_;
    const uint32_t* language_;
    std::unique_ptr<DefinitionArchive> archive_;
    const DefinitionTypeRecord* record_;
    std::unique_ptr<DefinitionBackend> backend_;
};

}  // namespace kel

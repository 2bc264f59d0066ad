// The type list: one object per loaded definition type, derived per type. It
// knows the type's record and archive, counts the type's files and groups from
// the archive index when it is made, passes the registry's maintenance calls
// to its loading back-end and offers that back-end three hooks (fetch a file,
// accept a decoded definition, everything resolved). Main thread only.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_type_table.h"

namespace kel {

class Definition;
class DefinitionSource;

class DefinitionTypeList {
public:
    // Counts from the archive's index, which the registry only creates a list
    // for once it is held; types 27 and 28 count their two archives themselves.
    DefinitionTypeList(const void* gameRecord, const uint32_t* language, DefinitionSource* source,
                       uint32_t archive, const DefinitionTypeRecord* record);
    virtual ~DefinitionTypeList() = default;
    DefinitionTypeList(const DefinitionTypeList&) = delete;
    DefinitionTypeList& operator=(const DefinitionTypeList&) = delete;

    // Forwarded to the back-end unchanged.
    virtual void SetCapacity(uint32_t capacity) = 0;
    virtual LoadStatus LoadStep() = 0;
    virtual void Clear() = 0;
    virtual void Trim(uint32_t maxAge) = 0;
    virtual bool IsLoaded() const = 0;
    virtual int32_t LoadedCount() const = 0;
    // The back-end's lookup: its entry or the type's empty handle.
    virtual const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) = 0;

    // The bytes of one definition's file: not yet while the index is coming,
    // failed when the archive does not have it.
    virtual LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, int32_t id, uint8_t priority,
                                   bool urgent);
    // Checks a definition just decoded; not ready makes the back-end drop it
    // and try the id again later.
    virtual LoadStatus AcceptDefinition(SharedRef<Definition>* definition) {
        (void)definition;
        return LoadStatus::kReady;
    }
    // A whole-type back-end has resolved every id.
    virtual void OnAllDefinitionsLoaded() {}

    uint32_t GroupOf(int32_t id) const { return GroupOfId(*record_, id); }
    uint32_t FileOf(int32_t id) const { return FileOfId(*record_, id); }

    int32_t TypeId() const { return record_->id; }
    const DefinitionTypeRecord* Record() const { return record_; }
    uint32_t Archive() const { return archive_; }
    DefinitionSource* Source() const { return source_; }
    const void* GameRecord() const { return gameRecord_; }
    const uint32_t* Language() const { return language_; }

    int32_t fileCount = 0;
    int32_t idLimit = 0;
    int32_t groupCount = 1;

private:
    const void* gameRecord_;
    const uint32_t* language_;
    DefinitionSource* source_;
    uint32_t archive_;
    const DefinitionTypeRecord* record_;
};

}  // namespace kel

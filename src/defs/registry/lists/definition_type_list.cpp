// Counting a type's files from its archive index, and the plain file request.
#include "defs/registry/lists/definition_type_list.h"

#include "cache/client/archive_index.h"
#include "defs/registry/definition_source.h"

namespace kel {

DefinitionTypeList::DefinitionTypeList(const void* gameRecord, const uint32_t* language, DefinitionSource* source,
                                       uint32_t archive, const DefinitionTypeRecord* record)
    : gameRecord_(gameRecord), language_(language), source_(source), archive_(archive), record_(record) {
    if (!source_ || record_->id == 27 || record_->id == 28) return;
    if (source_->IndexStatus(archive_) != LoadStatus::kReady) return;
    const ArchiveIndex& index = source_->Index(archive_);
    if (record_->bits == 0) {
        fileCount = idLimit = static_cast<int32_t>(index.GroupFileLimit(static_cast<uint32_t>(record_->id)));
        return;
    }
    const int32_t last = index.maxGroupId;
    groupCount = last + 1;
    if (last < 0) {
        idLimit = 0;
        return;
    }
    idLimit = static_cast<int32_t>((static_cast<uint32_t>(last) << record_->bits) +
                                   index.GroupFileLimit(static_cast<uint32_t>(last)));
    int64_t total = 0;
    for (int32_t g = 0; g <= last; ++g) total += index.GroupFileLimit(static_cast<uint32_t>(g));
    fileCount = static_cast<int32_t>(total);
}

LoadStatus DefinitionTypeList::RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, int32_t id,
                                           uint8_t priority, bool urgent) {
    (void)urgent;
    if (!source_ || !source_->HasMasterIndex()) return LoadStatus::kNotYet;
    const LoadStatus index = source_->IndexStatus(archive);
    if (index != LoadStatus::kReady) return index;
    return source_->RequestFile(out, archive, GroupOf(id), FileOf(id), priority);
}

}  // namespace kel

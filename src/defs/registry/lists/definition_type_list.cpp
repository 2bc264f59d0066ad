// Counting a type's files from its archive index, and the plain file request.
#include "defs/registry/lists/definition_type_list.h"

#include "cache/client/archive_index.h"

namespace kel {

// Sizes a definition type from its archive index and sends file requests to the archive through
// the id split of DefinitionOwner. The counts are taken once, in this constructor, so a null
// archive or an index that is not ready leaves the header's defaults in place: 0 files, id limit
// 0, 1 group.
DefinitionTypeList::DefinitionTypeList(const void* gameRecord, const uint32_t* language,
                                       std::unique_ptr<DefinitionArchive> archive, const DefinitionTypeRecord* record)
    : gameRecord_(gameRecord), language_(language), archive_(std::move(archive)), record_(record) {
    if (!archive_ || record_->id == 27 || record_->id == 28) return;
    if (archive_->IndexStatus() != LoadStatus::kReady) return;
    const ArchiveIndex& index = archive_->Index();
    if (record_->bits == 0) {
        fileCount = idLimit = static_cast<int32_t>(index.GroupFileLimit(static_cast<uint32_t>(record_->id)));
        return;
    }
    const int32_t last = index.maxGroupId;
    groupCount = last + 1;
    // A last id of -1 means no groups: groupCount is then 0, and the shift below must not see a
    // negative id.
    if (last < 0) return;
    // One past the highest id: with 8 bits, last group 2 and a file limit of 10 there, (2 << 8) +
    // 10 = 522.
    idLimit = static_cast<int32_t>((static_cast<uint32_t>(last) << record_->bits) +
                                   index.GroupFileLimit(static_cast<uint32_t>(last)));
    int64_t total = 0;
    for (int32_t g = 0; g <= last; ++g) total += index.GroupFileLimit(static_cast<uint32_t>(g));
    fileCount = static_cast<int32_t>(total);
}

LoadStatus DefinitionTypeList::RequestFile(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive, int32_t id,
                                           uint8_t priority, bool urgent) {
    (void)archive;
    if (!archive_) return LoadStatus::kNotYet;
    const LoadStatus index = archive_->IndexStatus();
    // Passes a failed index on as failed, so the caller can tell it from one still coming.
    if (index != LoadStatus::kReady) return index;
    return archive_->RequestFile(out, GroupOf(id), FileOf(id), priority, urgent);
}

}  // namespace kel

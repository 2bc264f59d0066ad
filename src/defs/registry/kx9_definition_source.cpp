// The registry's questions put to the update client. An archive the table
// does not register is never ready, so a registry waiting on it says so in its
// waiting log instead of crashing.
#include "defs/registry/kx9_definition_source.h"

#include "cache/client/archive_table.h"
#include "cache/client/group_cache.h"
#include "cache/kx9_client.h"
#include "defs/registry/backends/definition_archive.h"

namespace kel {

// Answers the registry by turning an archive number into its descriptor through the table and
// passing the question on to the client. Where the table has no descriptor, the answer is not yet,
// false or null, and the client is not asked. The master index questions, Index and ForgetGroup go
// to the client without the table.
bool Kx9DefinitionSource::HasMasterIndex() const {
    const MasterIndex* master = client_.Master();
    return master != nullptr && master->Verified();
}

// Gives the highest archive id, not a number of archives: ids 0 to 5 give 5. A 0 can also mean
// that no master index is held yet.
uint32_t Kx9DefinitionSource::ArchiveCount() const {
    const MasterIndex* master = client_.Master();
    return master ? master->highestArchiveId : 0;
}

LoadStatus Kx9DefinitionSource::IndexStatus(uint32_t archive) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (!descriptor) return LoadStatus::kNotYet;
    return client_.GetArchiveIndexStatus(*descriptor);
}

// Returns a reference and so has no way to say not yet; callers check IndexStatus for kReady
// first, as FindArchiveGroups does.
const ArchiveIndex& Kx9DefinitionSource::Index(uint32_t archive) const { return client_.IndexOf(archive); }

bool Kx9DefinitionSource::PollArchiveOpen(uint32_t archive) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    return descriptor && client_.PollArchiveOpen(*descriptor);
}

LoadStatus Kx9DefinitionSource::RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group,
                                            uint32_t file, uint8_t priority) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (!descriptor) return LoadStatus::kNotYet;
    return client_.RequestGroup(out, *descriptor, group, file, priority, false, false);
}

LoadStatus Kx9DefinitionSource::EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t priority) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (!descriptor) return LoadStatus::kNotYet;
    return client_.EnsureGroupLoaded(*descriptor, group, priority, true);
}

void Kx9DefinitionSource::ForgetGroup(uint32_t archive, uint32_t group) {
    // The client may have no group cache, and then there is nothing to erase.
    if (GroupCache* groups = client_.Groups()) groups->Erase(GroupCache::KeyOf(archive, group));
}

const ArchiveDescriptor* Kx9DefinitionSource::Descriptor(uint32_t archive) const { return table_.Get(archive); }

std::unique_ptr<DefinitionArchive> Kx9DefinitionSource::MakeArchive(uint32_t archive) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    // A DefinitionTypeList given this null keeps its default counts and answers its file requests
    // with not yet.
    if (!descriptor) return nullptr;
    return std::make_unique<Kx9Archive>(client_, *descriptor);
}

}  // namespace kel

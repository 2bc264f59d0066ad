// Index discovery shared by the font, script and interface jobs.
#include "defs/registry/jobs/whole_archive.h"

#include "cache/client/archive_index.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/definition_source.h"

namespace kel {

// Waits for an archive's index and then sets up the job's group bookkeeping in a single pass; the
// caller's index pointer doubles as the done mark, so later calls return at once and leave the
// registry's totals alone.
bool FindArchiveGroups(DefinitionRegistry& registry, DefinitionSource& source, uint32_t archive,
                       const ArchiveIndex*& index, std::unique_ptr<RequestStateArray>& states, int32_t& groupCount) {
    if (index) return true;
    if (source.IndexStatus(archive) != LoadStatus::kReady) return false;
    index = &source.Index(archive);
    // Group ids index the array directly, so a highest id of 9 needs 10 slots.
    states = std::make_unique<RequestStateArray>(static_cast<uint32_t>(index->maxGroupId + 1));
    groupCount = 0;
    for (uint64_t i = 0; i < index->groupIds.Count(); ++i) {
        const uint32_t g = index->groupIds[i];
        // An id past the array is neither marked nor counted, so the total announced below leaves
        // it out.
        if (g >= states->Size()) continue;
        states->SetWanted(g);
        ++groupCount;
    }
    registry.jobItemsTotal += groupCount;
    registry.jobsWithoutTotal -= 1;
    return true;
}

std::string DescribeArchiveWait(uint32_t archive, const ArchiveIndex* index, int32_t loaded, int32_t total) {
    std::string text = "archive " + std::to_string(archive);
    if (!index) return text + " (its index)";
    return text + " (" + std::to_string(loaded) + " of " + std::to_string(total) + " groups)";
}

}  // namespace kel

// The part every whole-archive job shares: find the archive's index once,
// announce its group count to the registry, and mark each listed group wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "defs/registry/containers/request_state_array.h"

namespace kel {

class ArchiveIndex;
class DefinitionRegistry;
class DefinitionSource;

// False while the index is not yet held. On the step that finds it, sizes
// `states` to the highest group id + 1, marks the listed groups wanted and adds
// their count to the registry's job total.
bool FindArchiveGroups(DefinitionRegistry& registry, DefinitionSource& source, uint32_t archive,
                       const ArchiveIndex*& index, std::unique_ptr<RequestStateArray>& states, int32_t& groupCount);
// "archive A: n of m groups" for the waiting log.
std::string DescribeArchiveWait(uint32_t archive, const ArchiveIndex* index, int32_t loaded, int32_t total);

}  // namespace kel

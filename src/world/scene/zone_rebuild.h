// The zone rebuild of a live scene (WorldScene::ApplyZoneRecord, whose body
// is in zone_rebuild.cpp): which of a square's own zones a new map changes.
#pragma once

#include <array>

#include "world/scene/zone_record.h"

namespace kel {

// Per own zone (row and column 1..8, index - 1) whether it differs on any
// level; every zone when either map is missing. `any` says whether one does.
std::array<std::array<bool, 8>, 8> ChangedZones(const SquareZoneMap* old, const SquareZoneMap* fresh,
                                                bool& any);

}  // namespace kel

// A stat of the game's definitions as the registry lists it: its experience
// thresholds and levels. The session's stat table and the group packets read it.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct StartupRecord9;

struct StatInfo {
    uint32_t maxLevel = 99;
    uint32_t baseLevel = 1;
    std::vector<uint32_t> thresholds;
    // A restricted stat with a value cap (-1 none) is capped on worlds
    // without the members flag, its level at the level cap.
    bool restricted = false;
    int32_t valueCap = -1;
    uint32_t levelCap = 0;
};

// One stat per level curve of the record, in slot order: the curve's level
// limit, base, table, capped flag, capped threshold and cap level. A slot no
// curve filled gives a stat with no levels above its base.
std::vector<StatInfo> StatsFromLevelCurves(const StartupRecord9& record);

}  // namespace kel

// The level rule: entry L - 1 is a quarter of the running sum, over levels 1
// to L, of floor(level + 300 x 2^(level / 7)), all in double precision.
#include "core/containers/level_table.h"

#include <cmath>

namespace kel {

void BuildLevelTable(LevelTable& table) {
    table.entries.Resize(0);
    table.entries.Resize(LevelTable::kEntries);
    // Level 1 is folded into the start: floor(1 + 300 x 2^(1/7)) = 332.
    table.entries[0] = 83;
    uint32_t sum = 332;
    const double seventh = 1.0 / 7.0;
    for (uint32_t level = 2; level <= LevelTable::kEntries; ++level) {
        const double x = static_cast<double>(level) * seventh;
        const double term = std::pow(2.0, x) * 300.0 + static_cast<double>(level);
        sum += static_cast<uint32_t>(term);
        table.entries[level - 1] = sum >> 2;
    }
}

const LevelTable& DefaultLevelTable() {
    static const LevelTable table = [] {
        LevelTable built;
        BuildLevelTable(built);
        return built;
    }();
    return table;
}

namespace {
// Built before the program entry, so no reader ever pays for it on a tick.
const LevelTable& defaultLevelTableAtStart = DefaultLevelTable();
}  // namespace

}  // namespace kel

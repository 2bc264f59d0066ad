// The level table: 120 ascending experience thresholds computed from a closed
// rule, not loaded. Entry k is the threshold of level k + 2. The exact double
// arithmetic of BuildLevelTable is what makes every build give the same numbers.
#pragma once

#include <cstdint>

#include "core/containers/zero_array.h"

namespace kel {

struct LevelTable {
    static constexpr uint64_t kEntries = 120;
    WordArray entries;
};

// Makes `table` exactly the 120 thresholds of the rule, whatever it held.
void BuildLevelTable(LevelTable& table);

// The process-wide default table, built during static initialisation and
// read-only afterwards.
const LevelTable& DefaultLevelTable();

}  // namespace kel

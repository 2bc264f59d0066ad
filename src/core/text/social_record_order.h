// The two-key order of friends and clan list records, as the lists' sort uses
// it: the primary key column decides, the secondary only on a tie.
#pragma once

#include <cstdint>

namespace kel {

// The columns to sort on; -1 as secondary key means none.
struct SocialSortKeys {
    int32_t primaryKey = 0;
    bool primaryDescending = false;
    int32_t secondaryKey = -1;
    bool secondaryDescending = false;
};

// True when record a goes before record b. `compare(a, b, column,
// descending)` is the lists' record comparison on one column (it also places
// missing values by the direction) and returns a negative, zero or positive
// signed value.
template <typename Record, typename Compare>
bool SortRecordsByKeys(const Record& a, const Record& b, const SocialSortKeys& keys, Compare&& compare) {
    int32_t c = compare(a, b, keys.primaryKey, keys.primaryDescending);
    if (c != 0) return keys.primaryDescending ? c > 0 : c < 0;
    if (keys.secondaryKey == -1) return false;
    c = compare(a, b, keys.secondaryKey, keys.secondaryDescending);
    return keys.secondaryDescending ? c > 0 : c < 0;
}

}  // namespace kel

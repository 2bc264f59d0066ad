// Texture units by role key: a bisection over the granted keys, then the top
// of the free stack. Units are never given back.
#include "render/texture_unit_pool.h"

#include <algorithm>

namespace kel {

void TextureUnitPool::Reset(int32_t imageUnits) {
    freeUnits.clear();
    granted.clear();
    const size_t room = imageUnits > 0 ? static_cast<size_t>(imageUnits) : 0;
    freeUnits.reserve(room);
    granted.reserve(room);
    // Unit u is used as u + 1, so the highest number handed out is n - 2.
    for (int32_t u = imageUnits - 2; u >= 0; --u) freeUnits.push_back(static_cast<uint32_t>(u));
}

int32_t TextureUnitPool::Acquire(uint32_t key) {
    auto at =
        std::lower_bound(granted.begin(), granted.end(), key,
                         [](const std::pair<uint32_t, uint32_t>& e, uint32_t k) { return e.first < k; });
    if (at != granted.end() && at->first == key) return static_cast<int32_t>(at->second);
    if (freeUnits.empty()) return -1;
    const uint32_t unit = freeUnits.back();
    freeUnits.pop_back();
    if (unit == 0xFFFFFFFFu) return -1;
    granted.insert(at, {key, unit});
    return static_cast<int32_t>(unit);
}

}  // namespace kel

// The sorted flag list of a scenery batch.
#include "world/scene/map_square_flag_list.h"

#include <algorithm>

namespace kel {

namespace {

// Binary search that relies on the elements being in ascending key order.
template <typename It>
It LowerBound(It begin, It end, int32_t key) {
    return std::lower_bound(begin, end, key,
                            [](const MapSquareFlagList::Element& e, int32_t k) { return e.key < k; });
}

}  // namespace

// The reference points into the vector, so a later insertion can leave it dangling.
uint8_t& MapSquareFlagList::FlagsFor(int32_t key) {
    auto at = LowerBound(elements.begin(), elements.end(), key);
    if (at == elements.end() || at->key != key) at = elements.insert(at, Element{key, 0});
    return at->flags;
}

// With keys 3 and 9, asking for 9 gives {1, 2} and asking for 5 gives {1, 1}.
std::pair<size_t, size_t> MapSquareFlagList::EqualRange(int32_t key) const {
    const auto at = LowerBound(elements.begin(), elements.end(), key);
    const size_t first = static_cast<size_t>(at - elements.begin());
    return {first, at != elements.end() && at->key == key ? first + 1 : first};
}

bool MapSquareFlagList::SetFlags(int32_t key, uint8_t bits) {
    uint8_t& flags = FlagsFor(key);
    // One shared bit refuses the whole call: flags 0x01 with bits 0x03 stay 0x01.
    if ((flags & bits) != 0) return false;
    flags |= bits;
    if (bits & kRemoved) anyRemoved = 1;
    dirty = 1;
    return true;
}

bool MapSquareFlagList::ClearFlagsIfAllSet(int32_t key, uint8_t bits) {
    const auto [first, last] = EqualRange(key);
    if (first == last || (elements[first].flags & bits) != bits) return false;
    elements[first].flags &= static_cast<uint8_t>(~bits);
    // Another element may still carry kRemoved, so the summary byte is recounted rather than
    // zeroed.
    if (bits & kRemoved) RecountRemoved();
    dirty = 1;
    return true;
}

bool MapSquareFlagList::ClearFlags(int32_t key, uint8_t bits) {
    const auto [first, last] = EqualRange(key);
    if (first == last || (elements[first].flags & bits) == 0) return false;
    // Flags 0x03 with bits 0x06 become 0x01; an element whose flags reach 0 stays in the list.
    elements[first].flags &= static_cast<uint8_t>(~bits);
    if (bits & kRemoved) RecountRemoved();
    dirty = 1;
    return true;
}

// Unlike FlagsFor, a lookup here inserts nothing.
uint8_t MapSquareFlagList::FlagsOf(int32_t key) const {
    const auto [first, last] = EqualRange(key);
    return first == last ? 0 : elements[first].flags;
}

// Scans the list until a marked element turns up; only clearing needs this, since setting can
// raise the byte directly.
void MapSquareFlagList::RecountRemoved() {
    anyRemoved = std::any_of(elements.begin(), elements.end(),
                             [](const Element& e) { return (e.flags & kRemoved) != 0; })
                     ? 1
                     : 0;
}

}  // namespace kel

// The flags a scenery batch keeps for single objects inside its merged model:
// one element per record key, kept sorted, and the bytes that say whether any
// record is marked and whether the list changed since it was last drawn from.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

class MapSquareFlagList {
public:
    // A record's flag bits: taken away by a server change, hidden with its
    // roof or above the level shown, hidden by the record-hide switch.
    static constexpr uint8_t kRemoved = 0x01;
    static constexpr uint8_t kHidden = 0x02;
    static constexpr uint8_t kRecordHidden = 0x04;

    struct Element {
        int32_t key;
        uint8_t flags;
    };

    // The key's flags, put in at their sorted place as none when absent.
    uint8_t& FlagsFor(int32_t key);
    // The key's lower bound, and the place after it when present (else the
    // lower bound twice).
    std::pair<size_t, size_t> EqualRange(int32_t key) const;
    // Sets `bits` on the key when it has none of them yet; true when it did.
    bool SetFlags(int32_t key, uint8_t bits);
    // Clears `bits` when the key has all of them; true when it did.
    bool ClearFlagsIfAllSet(int32_t key, uint8_t bits);
    // Clears whichever of `bits` the key has; true when one was set.
    bool ClearFlags(int32_t key, uint8_t bits);
    // The key's flags, 0 when absent.
    uint8_t FlagsOf(int32_t key) const;
    void Reserve(size_t n) { elements.reserve(n); }

    const std::vector<Element>& Elements() const { return elements; }

    // Some element has kRemoved.
    uint8_t anyRemoved = 0;
    // A recomputation hid a record: the next one must run even when
    // nothing else asks for it, to show it again.
    uint8_t anyHidden = 0;
    // The record-hide switch the list was last drawn with.
    uint8_t passValue = 0;
    // Set at the start and by every change: what is drawn from the list is
    // made again.
    uint8_t dirty = 1;

private:
    void RecountRemoved();

    std::vector<Element> elements;
};

}  // namespace kel

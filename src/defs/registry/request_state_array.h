// One state byte per requested item (archive, group or definition id): the top
// two bits say not wanted, wanted, waiting or done, the low six a countdown
// that spaces the retries of an item that was not ready. Unchecked indexes:
// every user sizes it for the largest item it passes. Main thread only.
#pragma once

#include <cassert>
#include <cstdint>

#include <vector>

namespace kel {

class RequestStateArray {
public:
    enum State : uint8_t { kNotWanted = 0, kWanted = 1, kWaiting = 2, kDone = 3 };

    // n items, all not wanted; the retry interval is a tenth of a second of
    // ticks, at least 2 (5 at 50 ticks a second).
    explicit RequestStateArray(uint32_t n, uint32_t ticksPerSecond = 50)
        : retryTicks(ticksPerSecond / 10 < 2 ? 2 : static_cast<int32_t>(ticksPerSecond / 10)) {
        bytes_.assign(n, 0);
    }

    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    State StateOf(uint32_t item) const { return static_cast<State>(At(item) >> 6); }
    uint8_t Byte(uint32_t item) const { return At(item); }

    void SetWanted(uint32_t item) { At(item) = static_cast<uint8_t>((At(item) & 0x3f) | 0x40); }
    void SetWaiting(uint32_t item) { At(item) = static_cast<uint8_t>(0x80 | (retryTicks & 0x3f)); }
    void SetDone(uint32_t item) { At(item) = static_cast<uint8_t>(At(item) | 0xC0); }

    // Whether the item is due for a request now; a waiting item counts down.
    bool ShouldRequest(uint32_t item) {
        uint8_t& b = At(item);
        switch (b >> 6) {
            case kWanted:
                return true;
            case kWaiting:
                if ((b & 0x3f) != 0) {
                    b = static_cast<uint8_t>(0x80 | ((b & 0x3f) - 1));
                    return false;
                }
                b = static_cast<uint8_t>(0x80 | (retryTicks & 0x3f));
                return true;
            default:
                return false;
        }
    }

    int32_t retryTicks;

private:
    uint8_t& At(uint32_t item) {
        assert(item < bytes_.size());
        return bytes_[item];
    }
    const uint8_t& At(uint32_t item) const {
        assert(item < bytes_.size());
        return bytes_[item];
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace kel

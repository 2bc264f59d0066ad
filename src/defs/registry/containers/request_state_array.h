// One byte per requested item (archive, group or definition id): a 2-bit
// state and a 6-bit retry countdown, so an item that was not ready is asked
// for again only every few ticks. Checks no bounds: each user sizes it for
// the largest item it passes.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace kel {

// Main thread only, like every user.
class RequestStateArray {
public:
    enum State : uint8_t { kNotWanted = 0, kWanted = 1, kWaiting = 2, kDone = 3 };

    // The countdown at 50 ticks a second: a waiting item is due on the sixth look.
    static int32_t RetryTicksFor(int32_t ticksPerSecond) {
        const int32_t ticks = ticksPerSecond / 10;
        return ticks < 2 ? 2 : ticks;
    }

    explicit RequestStateArray(uint32_t n = 0, int32_t ticksPerSecond = 50)
        : bytes_(n, 0), retryTicks_(RetryTicksFor(ticksPerSecond)) {}

    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    int32_t RetryTicks() const { return retryTicks_; }
    State StateOf(uint32_t i) const {
        assert(i < bytes_.size());
        return static_cast<State>(bytes_[i] >> 6);
    }
    uint8_t Byte(uint32_t i) const { return bytes_[i]; }

    // The countdown bits are kept; they never count, since a due item is next
    // set waiting (which rewrites them) or done.
    void SetWanted(uint32_t i) { bytes_[i] = static_cast<uint8_t>((bytes_[i] & 0x3f) | 0x40); }
    void SetWaiting(uint32_t i) { bytes_[i] = static_cast<uint8_t>(0x80 | (retryTicks_ & 0x3f)); }
    void SetDone(uint32_t i) { bytes_[i] = static_cast<uint8_t>(bytes_[i] | 0xC0); }

    // Whether item i is due for a request now; a waiting item counts down.
    bool ShouldRequest(uint32_t i) {
        assert(i < bytes_.size());
        const uint8_t b = bytes_[i];
        switch (b >> 6) {
            case kWanted:
                return true;
            case kWaiting: {
                const uint8_t c = b & 0x3f;
                if (c != 0) {
                    bytes_[i] = static_cast<uint8_t>(0x80 | (c - 1));
                    return false;
                }
                bytes_[i] = static_cast<uint8_t>(0x80 | (retryTicks_ & 0x3f));
                return true;
            }
            default:
                return false;
        }
    }

private:
    std::vector<uint8_t> bytes_;
    int32_t retryTicks_;
};

}  // namespace kel

// The change tracker: rings of recently changed ids and change stamps through
// which the interface system learns what the server packets changed. Writers
// append or stamp in place; readers compare counts and ticks with what they
// saw before. Main thread only.
#pragma once

#include <cstdint>

#include "platform/client_state_listener.h"

namespace kel {

class ChangeTracker final : public ClientStateListener {
public:
    static constexpr int32_t kRings = 6;
    static constexpr int32_t kRingSize = 64;
    static constexpr int32_t kStamps = 11;

    struct Ring {
        int32_t storage[kRingSize] = {};
        int32_t count = 0;  // ids appended since the last reset, not capped
    };
    struct Stamp {
        ChangeTracker* tracker = nullptr;
        int32_t tick = 0;  // 0: nothing changed since the last reset
    };

    ChangeTracker() {
        for (Stamp& stamp : stamps) stamp.tracker = this;
    }

    void Append(int32_t ring, int32_t id) {
        Ring& r = rings[ring];
        r.storage[r.count % kRingSize] = id;
        ++r.count;
    }
    // Counts changes without naming them (a whole store was cleared).
    void AddToCount(int32_t ring, int32_t n) { rings[ring].count += n; }
    void StampChange(int32_t stamp) { stamps[stamp].tick = currentTick; }
    // Once per client tick, from the client's tick counter.
    void Advance(int32_t clientTick) { currentTick = clientTick; }

    // Back to nothing changed on the login screen and in the lobby.
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    int32_t currentTick = 1;
    Ring rings[kRings];
    Stamp stamps[kStamps];
};

}  // namespace kel

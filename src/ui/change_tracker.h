// The change tracker: rings of recently changed ids and change stamps through
// which the interface walk learns what the server packets, the client tick
// and the change replay changed. The application owns the one tracker; the
// packet handlers and the tick write it, the walk's change hooks read it.
// Writers append or stamp in place; readers compare counts and ticks with
// what they saw before. Main thread only.
#pragma once

#include <cstdint>

#include "platform/client_state_listener.h"

namespace kel {

class ChangeTracker final : public ClientStateListener {
public:
    static constexpr int32_t kRings = 6;
    static constexpr int32_t kRingSize = 64;
    static constexpr int32_t kStamps = 11;

    // Ring numbers as the writers name them.
    static constexpr int32_t kPlayerVariableRing = 0;   // the client tick's changed variables
    static constexpr int32_t kReplayedFirstRing = 1;    // replayed int client variables
    static constexpr int32_t kReplayedSecondRing = 2;   // replayed text client variables
    static constexpr int32_t kServerValueRing = 3;      // player-state variables the server set
    static constexpr int32_t kInventoryRing = 4;        // item containers
    static constexpr int32_t kStatRing = 5;             // stats
    static constexpr int32_t kChatStamp = 0;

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
    ChangeTracker(const ChangeTracker&) = delete;
    ChangeTracker& operator=(const ChangeTracker&) = delete;

    void Append(int32_t ring, int32_t id) {
        Ring& r = rings[ring];
        r.storage[static_cast<uint32_t>(r.count) % kRingSize] = id;
        r.count = static_cast<int32_t>(static_cast<uint32_t>(r.count) + 1u);
    }
    // Counts changes without naming them (a whole store was cleared).
    void AddToCount(int32_t ring, int32_t n) {
        rings[ring].count = static_cast<int32_t>(static_cast<uint32_t>(rings[ring].count) + static_cast<uint32_t>(n));
    }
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

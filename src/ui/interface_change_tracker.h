// What the change hooks of components compare against: six rings of the last
// 64 changed ids (player variables, two kinds of replayed client variables,
// a server value store, inventories, stats) and eleven stamps holding the tick
// of the last change of a category (chat history first). A component's hook
// table remembers how far it has looked at each.
#pragma once

#include <array>
#include <cstdint>

namespace kel {

struct InterfaceChangeRing {
    static constexpr uint32_t kSlots = 64;
    std::array<int32_t, kSlots> ids{};
    // Ids ever pushed; the next goes to slot count & 63.
    uint32_t count = 0;
    void Push(int32_t id) { ids[count++ & (kSlots - 1)] = id; }
};

// Main thread only.
struct InterfaceChangeTracker {
    // Ring numbers as the writers name them.
    enum Ring : int32_t {
        kPlayerVariables = 0,
        kReplayedFirst = 1,
        kReplayedSecond = 2,
        kServerValues = 3,
        kInventories = 4,
        kStats = 5,
    };
    static constexpr int kRings = 6;
    static constexpr int kStamps = 11;

    uint32_t tick = 0;
    std::array<InterfaceChangeRing, kRings> rings;
    std::array<uint32_t, kStamps> stamps{};

    // Stamp 0 is the chat history's.
    void Stamp(int32_t stamp) { stamps[static_cast<size_t>(stamp)] = tick; }
};

}  // namespace kel

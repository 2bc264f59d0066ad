// Not built yet: the world state.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

namespace kel {

// Main thread only.
class WorldState {
public:
    virtual ~WorldState() = default;
};

}  // namespace kel

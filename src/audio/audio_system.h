// Not built yet: the audio system.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

namespace kel {

// Main thread only.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
};

}  // namespace kel

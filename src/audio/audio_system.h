// Not built yet: the audio system.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
class AudioSystem {
public:
    // What plays the sound: no device, or one in a state (3: closed).
    struct OutputHolder {
        bool hasDevice = false;
        int32_t deviceState = 0;
    };
    static constexpr int32_t kDeviceClosed = 3;

    virtual ~AudioSystem() = default;
    // Null while there is no output at all, which is always so here.
    virtual OutputHolder* Output() { return nullptr; }
    // Starts the audio without a device, else tries to reopen it.
    virtual void RecoverDevice() {}
};

}  // namespace kel

// What the audio side asks of anything that can make a sound in the world:
// five voice slots and five operations. There is no audio system yet, so the
// defaults play nothing and only keep the slots honest.
#pragma once

#include <cstdint>

#include "core/math/vec3f.h"

namespace kel {

class SoundVoice;

// One sound to start at an emitter, as the world scene's sound trigger fills it.
struct SoundPlayRequest {
    int32_t soundId = -1;
    int32_t volume = 0;
    int32_t flags = 0;
    int32_t reserved = 0;
    int32_t force = 0;  // already shifted left by 9
    Vec3f position{0.0f, 0.0f, 0.0f};
    int32_t second = 0;
    int32_t priority = 0;
    int32_t category = 0;
    int32_t level = -1;
    int32_t sixth = 0;
};

class SoundEmitter {
public:
    static constexpr int kSlots = 5;

    virtual ~SoundEmitter() = default;
    // Starts the sound in a free slot; false when none was started.
    virtual bool PlaySound(const SoundPlayRequest& request) {
        (void)request;
        return false;
    }
    // Stops and frees every slot.
    virtual void ReleaseSounds() {
        for (SoundVoice*& slot : soundSlots) slot = nullptr;
    }
    virtual bool IsAudible() { return true; }
    virtual void UpdateSounds() {}
    // Where the sound comes from, in world units.
    virtual void GetPosition(Vec3f& out) { out = Vec3f{0.0f, 0.0f, 0.0f}; }

    SoundVoice* soundSlots[kSlots] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

}  // namespace kel

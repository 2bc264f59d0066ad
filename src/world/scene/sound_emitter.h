// What every world entity uses to make a sound: five voice slots and the
// operations that start positional sounds through the audio system, keep them
// at the entity, silence them on another level and hand them back to the
// audio system when they end or the entity goes. Main thread only.
#pragma once

#include <cstdint>

#include "core/math/vec3f.h"

namespace kel {

class SoundVoice;

// One sound to start at an emitter, in the audio system's terms.
struct SoundPlayRequest {
    int32_t soundId = -1;
    int32_t volume = 255;  // 0..255
    int32_t kind = 4;      // 4: not positional, never moved
    int32_t distance = 0;  // the inner radius, world units
    int32_t range = 0;     // refused at this distance or farther
    Vec3f position{0.0f, 0.0f, 0.0f};
    int32_t loops = 1;  // -1 endless
    int32_t category = 6;
    int32_t type = 9;    // 1, 2 keep their start; 3..7 and 14 outlive their owner
    int32_t level = -1;  // -1 any level
    int32_t rate = 256;
};

class SoundEmitter {
public:
    static constexpr int kSlots = 5;

    virtual ~SoundEmitter() = default;
    // Starts the sound in the first free slot; false when none was started.
    virtual bool PlaySound(const SoundPlayRequest& request);
    // Stops what should not outlive the owner and hands every voice back.
    virtual void ReleaseSounds();
    virtual bool IsAudible() { return true; }
    // The frame's step: follow the entity, silence other levels, hand back
    // ended voices. False when there is no audio system.
    virtual bool UpdateSounds();
    // Where the sound comes from, in world units.
    virtual void GetPosition(Vec3f& out) { out = Vec3f{0.0f, 0.0f, 0.0f}; }

    void StopSoundsOfType(int32_t type);
    SoundVoice* FindSoundById(int32_t soundId) const;

    SoundVoice* soundSlots[kSlots] = {nullptr, nullptr, nullptr, nullptr, nullptr};

private:
    void Detach(int slot);
};

}  // namespace kel

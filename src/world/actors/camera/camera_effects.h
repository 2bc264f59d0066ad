// What passes over a camera's view matrix after it is built: oscillations,
// a roll and shakes, kept in the camera's list sorted by key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/actors/camera/camera_math.h"

namespace kel {

class ByteBuffer;

// Main thread only.
class CameraEffect {
public:
    CameraEffect(int32_t kind, int32_t key) : kind(kind), key(key) {}
    virtual ~CameraEffect() = default;
    virtual void Update(float elapsed) = 0;
    virtual void Apply(ViewMatrix& m) const = 0;
    virtual void Load(ByteBuffer&) {}

    const int32_t kind;  // 0 oscillator, 1 roll, -1 shake
    const int32_t key;
};

class CameraOscillator final : public CameraEffect {
public:
    explicit CameraOscillator(int32_t id) : CameraEffect(0, id) {}
    void Update(float elapsed) override;
    void Apply(ViewMatrix& m) const override;
    void Load(ByteBuffer& buffer) override;

    int32_t type = 0;  // 0..2 translation x, y, z; 3..5 rotation about x, y, z
    float amplitude = 0, speed = 0, phase = 0, value = 0;
};

class CameraRoll final : public CameraEffect {
public:
    explicit CameraRoll(int32_t id) : CameraEffect(1, id) {}
    void Update(float) override {}
    void Apply(ViewMatrix& m) const override;
    void Load(ByteBuffer& buffer) override;

    float angle = 0;  // radians
};

class CameraShake final : public CameraEffect {
public:
    CameraShake(int32_t type, int32_t amplitude, int32_t speed, int32_t phase, int32_t jitter)
        : CameraEffect(-1, type),
          type(type),
          amplitude(static_cast<float>(amplitude)),
          speed(static_cast<float>(speed)),
          phase(static_cast<float>(phase)),
          jitter(static_cast<float>(jitter)) {}
    void Update(float elapsed) override;
    void Apply(ViewMatrix& m) const override;

    int32_t type;  // 0..4, also the key
    float amplitude, speed, phase, jitter;
    float value = 0;
};

// Sorted ascending by key; an equal key replaces.
class CameraControllerList {
public:
    struct Entry {
        int32_t key;
        std::shared_ptr<CameraEffect> effect;
    };
    CameraControllerList() { entries.reserve(4); }
    void Insert(Entry entry);
    void Clear() { entries.clear(); }

    std::vector<Entry> entries;
};

}  // namespace kel

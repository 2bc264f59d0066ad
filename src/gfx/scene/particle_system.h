// Not built yet: the particle systems of the scene drawing (their
// simulation, emitter records and drawing belong to later work). A system
// stands where an entity's model has emitter points; its particle context
// has no particle resources, so it takes no emitters and draws nothing.
#pragma once

#include <cstdint>

#include "model/anim/particle_emitter_points.h"

namespace kel {

class ParticleSystem final : public ParticleEmitterSystem {
public:
    static constexpr size_t kMaxEmitters = 4096;

    bool ContextActive() const override { return false; }
    bool AddEmitter(const ModelEmitter&, const float[3][3], int32_t, bool) override { return false; }
    size_t EmitterCount() const override { return 0; }
    int32_t EmitterKey(size_t) const override { return -1; }
    void RemoveEmitter(size_t) override {}
};

class ParticleSystemPool {
public:
    static ParticleSystem* Acquire(Renderer* renderer);
    static void Release(ParticleSystem* system);
    // Makes the model library's entities take their systems from here.
    static void Install();
};

}  // namespace kel

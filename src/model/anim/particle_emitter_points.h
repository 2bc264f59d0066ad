// What the model library hands a particle system: the model's emitter
// points posed by its animation state and placed by the entity's transform.
// The particle systems themselves belong to the scene drawing above this
// library, which installs where they come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/memory/shared_ref.h"

namespace kel {

class Model;
class ModelEmitter;
class Renderer;

// An emitter key and value pair of an override list, sorted by key.
struct EmitterOverride {
    int32_t key;
    int32_t value;
};

class ParticleEmitterSystem {
public:
    virtual ~ParticleEmitterSystem() = default;
    // Whether both particle resources of the system's context are there.
    virtual bool ContextActive() const = 0;
    // Three world points (x, y, z each); false once the system is full. The
    // system keeps a reference to the point while its emitter lives: the
    // point's address is the emitter's identity, and a pooled point freed
    // early would hand that address to another model's point.
    virtual bool AddEmitter(const SharedRef<ModelEmitter>& point, const float world[3][3], int32_t flag,
                            bool marked) = 0;
    virtual size_t EmitterCount() const = 0;
    virtual int32_t EmitterKey(size_t index) const = 0;
    // Later emitters move down; the last is destroyed.
    virtual void RemoveEmitter(size_t index) = 0;

    struct Source {
        ParticleEmitterSystem* (*acquire)(Renderer* renderer) = nullptr;
        void (*release)(ParticleEmitterSystem* system) = nullptr;
    };
    // Installed at start-up by the scene drawing; none: no particles.
    static void SetSource(Source source);
    static ParticleEmitterSystem* Acquire(Renderer* renderer);
    static void Release(ParticleEmitterSystem* system);
};

// Whether a model carries emitter points.
bool HasEmitterPoints(const Model& model);

}  // namespace kel

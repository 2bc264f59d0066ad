// Not built yet: particle systems come from the heap until they are built.
#include "gfx/scene/particle_system.h"

namespace kel {

ParticleSystem* ParticleSystemPool::Acquire(Renderer*) {
    return new ParticleSystem();
}

void ParticleSystemPool::Release(ParticleSystem* system) {
    delete system;
}

void ParticleSystemPool::Install() {
    ParticleEmitterSystem::Source source;
    source.acquire = [](Renderer* renderer) -> ParticleEmitterSystem* { return Acquire(renderer); };
    source.release = [](ParticleEmitterSystem* system) { Release(static_cast<ParticleSystem*>(system)); };
    ParticleEmitterSystem::SetSource(source);
}

}  // namespace kel

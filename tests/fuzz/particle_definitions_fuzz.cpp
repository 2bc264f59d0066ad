// Particle archive files from outside. The first byte picks the table (even:
// emitters, odd: effectors); the rest is the file. A decoded emitter has its
// ranges in order, and the type tables built from it hold one entry each.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/diag/kel_exception.h"
#include "render/particles/particle_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> file(data + 1, size - 1);
    try {
        if ((data[0] & 1) == 0) {
            kel::ParticleEmitterDefinition d;
            if (kel::DecodeParticleEmitterDefinition(file, d)) {
                if (d.lifetimeMin > d.lifetimeMax || d.rateMin > d.rateMax || d.speedMin > d.speedMax ||
                    d.sizeMin > d.sizeMax || d.rotationMin > d.rotationMax || d.spinMin > d.spinMax)
                    __builtin_trap();
                if (d.globalForces.size() > 255 || d.effectorsA.size() > 255 || d.effectorsB.size() > 255)
                    __builtin_trap();
            }
        } else {
            kel::ParticleEffectorDefinition d;
            (void)kel::DecodeParticleEffectorDefinition(file, d);
        }
    } catch (const kel::KelException&) {
    }
    return 0;
}

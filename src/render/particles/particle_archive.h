// The particle archive's loading: both tables read once their groups are
// held, through the definition group source of the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "render/particles/particle_definitions.h"

namespace kel {

class DefinitionGroupSource;

// The two tables of the particle archive, read once both groups are held:
// a file that is not there yet keeps its record's defaults; a damaged one is
// logged and kept at the defaults too. Main thread.
class ParticleDefinitions {
public:
    static constexpr uint32_t kArchive = 27;
    static constexpr uint32_t kEmitterGroup = 0;
    static constexpr uint32_t kEffectorGroup = 1;

    explicit ParticleDefinitions(DefinitionGroupSource* source) : source_(source) {}
    // True once both tables hold their records; asks for a group not held.
    bool Load();

    std::vector<ParticleEmitterDefinition> emitters;
    std::vector<ParticleEffectorDefinition> effectors;
    uint32_t emitterCount = 0;  // files that closed with opcode 0
    uint32_t effectorCount = 0;

private:
    DefinitionGroupSource* source_;
    bool emittersRead_ = false;
    bool effectorsRead_ = false;
};

}  // namespace kel

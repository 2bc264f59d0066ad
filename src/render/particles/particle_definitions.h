// The particle definitions of the particle archive (27): emitter definitions
// in group 0 and effector definitions in group 1, one file per definition id,
// each a run of opcodes closed by opcode 0. The numbers stay in the authoring
// units; the particle manager turns them into its type tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kel {

class ByteBuffer;

struct ParticleEmitterDefinition {
    int32_t id = -1;
    // Yaw offset and limit (angle A), pitch offset and limit (angle B).
    float angleAMin = 0.0f, angleAMax = 0.0f, angleBMin = 0.0f, angleBMax = 0.0f;
    int32_t value2 = 0;
    int32_t speedMin = 0, speedMax = 0;          // range 3
    int32_t falloffMode = 0, falloffFactor = 0;  // values 4a, 4b
    int32_t targetSpeed = -1;                    // value 22
    int32_t targetTime = 100;                    // value 23, percent
    int32_t sizeMin = 0, sizeMax = 0;            // range 31
    int32_t finalSize = -1;                      // value 27
    int32_t sizeTime = 100;                      // value 28, percent
    uint32_t colourA = 0, colourB = 0;           // range 6, ARGB
    bool correlatedColour = true;                // flag 24
    int32_t finalColour = -1;                    // value 18, ARGB
    int32_t colourTime = 100, alphaTime = 100;   // values 20, 21, percent
    int32_t lifetimeMin = 0, lifetimeMax = 0;    // range 7, ticks
    int32_t rateMin = 0, rateMax = 0;            // range 8
    int32_t lowerLevel = -2, upperLevel = -2;    // values 12, 13
    int32_t value14 = 0;
    bool flag16a = true, flag16b = true;
    int32_t value16c = -1, value16d = -1;
    int32_t rotationSteps = 0;  // value 19
    bool flag26 = true;
    float rotationMin = 0.0f, rotationMax = 0.0f;  // angle C
    bool flag32 = true, flag33 = false, flag34 = true, flag36 = false;
    int32_t textureId = -1;                // value 15
    float spinMin = 0.0f, spinMax = 0.0f;  // angle D, per tick
    std::vector<uint32_t> globalForces;    // list 10
    std::vector<uint32_t> effectorsA;      // list 25
    std::vector<uint32_t> effectorsB;      // list 9
};

struct ParticleEffectorDefinition {
    int32_t id = -1;
    int32_t value6 = 0;
    float coneAngle = 0.0f;  // value 1
    int32_t value2 = 0;
    float direction[3] = {0.0f, 0.0f, 0.0f};
    int32_t falloff = 0;  // value 4a
    uint32_t factor = 0;  // value 4b
    int32_t mode = 0;     // flag 8
    int32_t kind = 0;     // flag 9
    bool invert = false;  // flag 10
};

// A signed angle of 2,048 units a turn, landing in (-pi, pi].
float DecodeParticleSignedAngle(int16_t value);

// Decode one file into `out` (left at its defaults before the call). True
// when opcode 0 closed the definition; false when the bytes ran out first.
// An opcode whose payload the bytes cut short throws a KelException naming
// the opcode and offset.
bool DecodeParticleEmitterDefinition(std::span<const uint8_t> bytes, ParticleEmitterDefinition& out);
bool DecodeParticleEffectorDefinition(std::span<const uint8_t> bytes, ParticleEffectorDefinition& out);

}  // namespace kel

// The particle type tables the update reads: emitter and effector behaviour
// in seconds and world units, built once from the decoded definitions, and
// the random draws every particle takes from its task's generator.
#pragma once

#include <cfloat>
#include <cstdint>
#include <random>
#include <vector>

namespace kel {

struct ParticleEmitterType {
    uint32_t typeNumber = UINT32_MAX;
    float yawOffset = 0.0f, yawLimit = 0.0f, pitchOffset = 0.0f, pitchLimit = 0.0f;
    float rateMin = 0.0f, rateMax = 0.0f;
    float lifetimeMin = 0.0f, lifetimeMax = 0.0f;
    float speedMin = 0.0f, speedMax = 0.0f;
    // FLT_MIN: no target, which also keeps acceleration off.
    float targetSpeed = FLT_MIN, accelerationEndAge = FLT_MIN;
    int32_t speedFalloffMode = 0;
    float speedFalloffFactor = 0.0f;
    float sizeMin = 0.0f, sizeMax = 0.0f;
    float finalSize = FLT_MIN, sizeChangeEndAge = FLT_MIN;
    uint32_t startColour1 = 0, startColour2 = 0;  // RGBA, R in the top byte
    bool correlatedColour = true;
    uint32_t finalColour = 0;
    float colourFadeEndAge = FLT_MIN, alphaFadeEndAge = FLT_MIN;
    int32_t textureId = -1;
    float spinMin = 0.0f, spinMax = 0.0f;
    float rotationMin = 0.0f, rotationMax = 0.0f, rotationSteps = 0.0f;
    int32_t upperLevelIndex = -2, lowerLevelIndex = -2;
    int32_t channelMin[4] = {0, 0, 0, 0};  // R, G, B, A
    int32_t channelMax[4] = {0, 0, 0, 0};
    int32_t channelRange[4] = {0, 0, 0, 0};
    float colourRate[3] = {FLT_MIN, FLT_MIN, FLT_MIN};
    float alphaRate = FLT_MIN;
    float acceleration = FLT_MIN;
    float sizeRate = 0.0f;
    std::vector<uint32_t> globalForces;
    std::vector<uint32_t> effectorsA;
    std::vector<uint32_t> effectorsB;
};

struct ParticleEffectorType {
    uint32_t typeNumber = 0;
    float direction[3] = {0.0f, 0.0f, 0.0f};
    float strength = 0.0f;
    float range = 0.0f;  // against the squared distance
    float coneAngle = 0.0f;
    float coneCosine = 1.0f;
    int32_t mode = 0;     // 0 changes velocity, 1 moves positions
    int32_t kind = 0;     // 0 along the direction, else away from the effector
    int32_t falloff = 0;  // 0 none, 1 linear, 2 squared
    float falloffFactor = 1.0f;
};

// A Mersenne Twister and the uniform draws of the particle code. One per
// update task: a generator is never shared between threads.
class ParticleRandom {
public:
    explicit ParticleRandom(uint32_t seed = 5489u) : engine_(seed) {}
    void Seed(uint32_t seed) { engine_.seed(seed); }
    // [0, 1): the output x 2^-32, kept below 1.
    float Float01() {
        const float f = static_cast<float>(engine_()) * 2.3283064365386963e-10f;
        return f < 1.0f ? f : 0.99999994f;
    }
    float Range(float a, float b) { return a + Float01() * (b - a); }
    // [a, b], both ends in.
    int32_t IntInRange(int32_t a, int32_t b) {
        if (b <= a) return a;
        return std::uniform_int_distribution<int32_t>(a, b)(engine_);
    }

private:
    std::mt19937 engine_;
};

}  // namespace kel

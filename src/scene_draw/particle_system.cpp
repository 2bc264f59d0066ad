// The particle systems: emitters refreshed by identity, the fixed-step
// update (spawning, ageing, speed, effectors and forces, integration, level
// culling, size, colour and spin), the per-view submission and the pool.
#include "scene_draw/particle_system.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "core/math/bounds.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/frame_step.h"
#include "model/draw/model_draw_item.h"
#include "model/records/model_emitter.h"
#include "render/draw_execution.h"
#include "render/feature_handlers.h"
#include "render/material_records.h"
#include "render/model_material.h"
#include "render/passes/pass_states.h"
#include "render/passes/render_pass.h"
#include "render/pending_draw_contexts.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "shader/shader_source.h"

namespace kel {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kStep = 0.02f;

// Shader feature numbers the particle programs ask for.
constexpr int kGammaCorrectInputs = 7, kSunDirect = 27, kSunShadows = 28, kTranslucentShadows = 34,
              kLightScattering = 42, kVolumetricScattering = 44, kFogDistance = 47, kQx7Material = 49,
              kHdrScale = 54, kEtcSwizzle = 59, kViewTransforms = 65, kClipPlane = 72, kMsaa = 74,
              kSoftParticles = 84, kViewportLookupScale = 85, kRefraction = 87;

ShaderFeatureBits Bits(std::initializer_list<int> bits) {
    ShaderFeatureBits b;
    for (int bit : bits) b.Set(bit);
    return b;
}

// Features are spread over 64-bit words: bit 84 is bit 20 of word 1.
void Clear(ShaderFeatureBits& b, int bit) {
    b.words[bit / 64] &= ~(uint64_t{1} << (bit % 64));
}

void SetTo(ShaderFeatureBits& b, int bit, bool on) {
    if (on) {
        b.Set(bit);
    } else {
        Clear(b, bit);
    }
}

// Whether the main colour pass draws the volumetric fog this frame.
bool VolumetricFogDraws(const RenderFeatureSet& features) {
    // The enable bit and the handler are separate, so both are tested before the handler is
    // dereferenced. A handler of another type makes the cast give null, which counts as no fog.
    if (!features.Enabled(kVolumetricScattering) || !features.handlers[kVolumetricScattering]) return false;
    const auto* fog =
        dynamic_cast<const VolumetricFogEffect*>(features.handlers[kVolumetricScattering].get());
    return fog != nullptr && !fog->IsOff(features, FrameClock::Instance().currentMs);
}

// Channel 0 lands in the top byte and channel 3 in the lowest: {255, 128, 0, 64} packs to
// 0xFF800040. The masks keep a channel from spilling into its neighbour, so 256 wraps to 0 instead
// of saturating.
uint32_t PackColour(const int32_t ch[4]) {
    return (static_cast<uint32_t>(ch[0] & 0xFF) << 24) | (static_cast<uint32_t>(ch[1] & 0xFF) << 16) |
           (static_cast<uint32_t>(ch[2] & 0xFF) << 8) | static_cast<uint32_t>(ch[3] & 0xFF);
}

// Uses PackColour's channel order: channel 1 has shift 16. The old byte is masked out first, so
// the other three channels keep their values.
void SetByte(uint32_t& packed, int channel, uint32_t value) {
    const int shift = 24 - 8 * channel;
    packed = (packed & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
}

uint32_t ByteOf(uint32_t packed, int channel) {
    return (packed >> (24 - 8 * channel)) & 0xFFu;
}

void Extend(BoundingBox& box, const float p[3]) {
    for (int i = 0; i < 3; ++i) {
        box.min[i] = std::min(box.min[i], p[i]);
        box.max[i] = std::max(box.max[i], p[i]);
    }
}

// Equal limits count as non-empty, so a box around a single point passes. A minimum above the
// maximum on any axis fails, which is how a box that no point extended is recognised.
bool NonEmpty(const BoundingBox& box) {
    return box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2];
}

// Constant-time removal that gives up the order: the last element moves into the hole. A loop that
// removes must look at the same index again. The size test avoids moving the last element onto
// itself.
template <typename T>
void RemoveAt(std::vector<T>& v, size_t i) {
    if (i + 1 != v.size()) v[i] = std::move(v.back());
    v.pop_back();
}

// A request without a program entry sorts as number 0.
uint16_t ParticleProgramNumber(const ProgramRequest& request) {
    return request.entry ? static_cast<uint16_t>(request.entry->id) : 0;
}

}  // namespace

// --- emitters ---------------------------------------------------------------

void ParticleEmitter::Spawn(ParticleRandom& random) {
    // The order of the random draws below is part of the result: adding, removing or swapping one
    // changes all values drawn after it from the same generator.
    const ParticleEmitterType& t = *type;
    Particle p;
    p.lifetime = random.Range(t.lifetimeMin, t.lifetimeMax);
    p.speed = random.Range(t.speedMin, t.speedMax);
    p.size = random.Range(t.sizeMin, t.sizeMax);
    int32_t ch[4];
    // Correlated colours share one random number, so the channels move together along a line: with
    // minimum 50 and range 100, a draw of 0.5 gives 100. Otherwise each channel is drawn on its
    // own between its limits.
    if (t.correlatedColour) {
        const float u = random.Float01();
        for (int i = 0; i < 4; ++i)
            ch[i] = static_cast<int32_t>(static_cast<float>(t.channelRange[i]) * u) + t.channelMin[i];
    } else {
        for (int i = 0; i < 4; ++i) ch[i] = random.IntInRange(t.channelMin[i], t.channelMax[i]);
    }
    p.packedColour = PackColour(ch);
    // Read back from the packed bytes, not from ch, so the float copy that the fades work on
    // starts within 0 to 255 and agrees with the packed colour.
    for (int i = 0; i < 4; ++i) p.colour[i] = static_cast<float>(ByteOf(p.packedColour, i));
    p.spin = random.Range(t.spinMin, t.spinMax);
    // A fixed rotation takes no number from the generator.
    if (t.rotationMin == t.rotationMax) {
        p.rotation = t.rotationMin;
    } else if (t.rotationSteps == 0.0f) {
        p.rotation = random.Range(t.rotationMin, t.rotationMax);
    } else {
        // Snaps to evenly spaced angles that include both ends. With 4 steps from 0 to 8, a draw
        // of 0.7 gives floor(3.5) = 3, then 3 * 8 / 4 = 6.
        const float r = std::floor(random.Float01() * (t.rotationSteps + 1.0f));
        p.rotation = r * (t.rotationMax - t.rotationMin) / t.rotationSteps + t.rotationMin;
    }
    // Update fills the yaw and pitch ranges under this same condition; the two tests have to stay
    // in step, or stale ranges would be used here.
    if (t.yawLimit == 0.0f && t.pitchLimit == 0.0f) {
        for (int i = 0; i < 3; ++i) p.direction[i] = normal[i];
    } else {
        const float yaw = yawBase + random.Float01() * yawRange;
        // fmod keeps the sign of its dividend, so a negative result is lifted by pi into the range
        // from 0 to pi. The angle is measured from the y axis, and the three components below form
        // a unit vector, leaving the rate of travel to speed.
        float pitch = std::fmod(pitchBase + random.Float01() * pitchRange, kPi);
        if (pitch < 0.0f) pitch += kPi;
        p.direction[0] = std::cos(yaw) * std::sin(pitch);
        p.direction[1] = std::cos(pitch);
        p.direction[2] = std::sin(yaw) * std::sin(pitch);
    }
    float u = random.Float01(), v = random.Float01();
    // Folds the unit square onto the triangle so the spawn points spread evenly over it. Draws of
    // 0.8 and 0.7 become 0.2 and 0.3, leaving 0.5 for the third corner; without the fold that
    // weight would be -0.5, outside the triangle.
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    const float w = 1.0f - u - v;
    for (int i = 0; i < 3; ++i) p.position[i] = u * a[i] + v * b[i] + w * c[i];
    // FLT_MIN marks an unset value in the type. A fade needs both its end age and its rate set,
    // and for the colour the first rate stands for all three.
    p.colourFading = t.colourFadeEndAge != FLT_MIN && t.colourRate[0] != FLT_MIN;
    p.alphaFading = t.alphaFadeEndAge != FLT_MIN && t.alphaRate != FLT_MIN;
    particles.push_back(p);
}

// Each step runs in a fixed order: spawn, age, change speed, apply forces, move, cull, then size,
// bounds and colour. The box is started afresh in every step, so the caller receives the bounds of
// the last one; a delta of zero or less takes no step and leaves the box as it was passed in.
void ParticleEmitter::Update(float delta, ParticleRandom& random, BoundingBox& box) {
    const ParticleEmitterType& t = *type;
    // The lookup may fail; the pending flag then stays set and the next call tries again. Until it
    // succeeds, the culling further down is skipped, so no particle is judged against old heights.
    if (environment != nullptr && heightLookupPending && environment->LevelHeights(centre, levelHeights)) {
        heightLookupPending = false;
        const auto y = static_cast<int32_t>(centre[1]);
        level = 0;
        for (int k = 0; k < 5; ++k)
            if (y > levelHeights[k]) {
                level = k;
                break;
            }
    }
    float remaining = delta;
    while (remaining > 0.0f) {
        float step;
        // Cuts the time into steps of at most kStep: a delta of 0.05 runs as 0.02, 0.02 and 0.01.
        // The last, shorter step sets remaining to -1, which ends the loop without relying on an
        // exact zero.
        if (remaining > kStep) {
            step = kStep;
            remaining -= kStep;
        } else {
            step = remaining;
            remaining = -1.0f;
        }
        // Spawning.
        if (!spawningStopped && !singlePoint) {
            // The triangle's centre, normal and angles are worked out again only after AddEmitter
            // saw a corner change. The old centre is copied first because the tile test below
            // compares it with the new one.
            if (moved) {
                const float old[3] = {centre[0], centre[1], centre[2]};
                float e1[3], e2[3];
                for (int i = 0; i < 3; ++i) {
                    centre[i] = (a[i] + b[i] + c[i]) / 3.0f;
                    e1[i] = b[i] - a[i];
                    e2[i] = c[i] - a[i];
                }
                // Cross product of two edges, so the order of the corners decides which side
                // particles leave from. Corners (0,0,0), (1,0,0) and (0,0,1) give the normal
                // (0,-1,0).
                normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
                normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
                normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
                const float len =
                    std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                // Corners on one line have a zero cross product; the normal then stays zero
                // instead of being divided by zero.
                if (len > 0.0f)
                    for (float& n : normal) n /= len;
                if (t.yawLimit != 0.0f || t.pitchLimit != 0.0f) {
                    const float yaw = std::atan2(normal[2], normal[0]);
                    const float elevation =
                        std::atan2(normal[1], std::sqrt(normal[0] * normal[0] + normal[2] * normal[2]));
                    // Centres the yaw range on the offset, turned to the normal's heading. With
                    // offset 0 and limit 1 the range is 1 and the base is the heading minus 0.5,
                    // so Spawn draws within half a radian to either side.
                    yawRange = t.yawLimit - t.yawOffset;
                    yawBase = t.yawOffset - yawRange / 2.0f + yaw;
                    pitchRange = t.pitchLimit - t.pitchOffset;
                    pitchBase = t.pitchOffset - elevation - pitchRange / 2.0f;
                }
                moved = false;
                // The lookup itself sits at the top of Update, so after a change of tile the
                // culling pauses for the rest of this call.
                if (environment != nullptr && environment->HasMovedTile(old, centre))
                    heightLookupPending = true;
            }
            // The fraction carries over, so low rates still spawn: a rate of 120 over a step of
            // 0.02 adds 2.4, which makes two particles and leaves 0.4 for the next step.
            spawnAccumulator += random.Range(t.rateMin, t.rateMax) * step;
            if (spawnAccumulator >= 1.0f) {
                auto k = static_cast<int32_t>(std::floor(spawnAccumulator));
                // The whole part is taken off before the cap is tested, so spawns refused by the
                // cap are dropped and do not pile up for later steps.
                spawnAccumulator -= static_cast<float>(k);
                for (; k > 0 && particles.size() <= kSpawnCap; --k) Spawn(random);
            }
        }
        // Ageing: a particle past its lifetime takes the last one's place.
        for (size_t i = 0; i < particles.size();) {
            particles[i].age += step;
            if (particles[i].lifetime <= particles[i].age) {
                RemoveAt(particles, i);
            } else {
                ++i;
            }
        }
        // Speed.
        const bool accelerating = t.targetSpeed != FLT_MIN;
        const float accel = step * t.acceleration;
        const float falloff = step * t.speedFalloffFactor;
        for (Particle& p : particles) {
            const bool boost = accelerating && p.age < t.accelerationEndAge;
            // Speed drops with distance from the emitter's centre, linear in mode 1 and squared in
            // mode 2. In mode 1 a distance of 50 and a factor of 0.1 over a 0.02 step give 0.1, so
            // the speed is multiplied by 0.9. The clamp keeps a far particle from reversing, and
            // the boost comes first, so it is damped as well.
            if (t.speedFalloffMode == 1 || t.speedFalloffMode == 2) {
                float d2 = 0.0f;
                for (int i = 0; i < 3; ++i) d2 += (p.position[i] - centre[i]) * (p.position[i] - centre[i]);
                const float d = t.speedFalloffMode == 1 ? std::sqrt(d2) : d2;
                const float s = std::min(std::max(d * falloff, 0.0f), 1.0f);
                if (boost) p.speed += accel;
                p.speed *= 1.0f - s;
            } else if (boost) {
                p.speed += accel;
            }
        }
        // Effectors of the system whose type the emitter names.
        for (int32_t r : effectorReferences) {
            // Undoes the coding made in AddEmitter, where the sign tells the two lists apart: type
            // 5 is stored as 6 from the first list and as -6 from the second, and both decode to
            // 5.
            const uint32_t number = r > 0 ? static_cast<uint32_t>(r - 1) : static_cast<uint32_t>(~r);
            const float multiplier = r > 0 ? 1.0f : 4.0f;
            for (const ParticleEffector& e : system->effectors) {
                if (e.type == nullptr || e.type->typeNumber != number) continue;
                const ParticleEffectorType& T = *e.type;
                float dir[3] = {e.direction[0], T.direction[1], e.direction[2]};
                const float raw[3] = {dir[0], dir[1], dir[2]};
                // A cone angle of zero or a full circle means no cone, and the angle test is
                // skipped.
                const bool cone = T.coneAngle != 0.0f && T.coneAngle != kTwoPi;
                // Only the cone's axis is turned for a negative strength; raw keeps the direction
                // before the turn for the push itself.
                if (cone && T.strength < 0.0f)
                    for (float& x : dir) x = -x;
                float n[3] = {dir[0], dir[1], dir[2]};
                const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (nl > 0.0f)
                    for (float& x : n) x /= nl;
                const float scale = T.falloff == 1   ? T.falloffFactor / 16.0f
                                    : T.falloff == 2 ? T.falloffFactor / 256.0f
                                                     : 0.0f;
                for (Particle& p : particles) {
                    const float v[3] = {p.position[0] - e.position[0], p.position[1] - e.position[1],
                                        p.position[2] - e.position[2]};
                    float d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                    float d = std::sqrt(d2);
                    // A particle exactly on the effector gets distance 1, which avoids dividing by
                    // zero. Its offset v is still zero, so a radial push does not move it.
                    if (d2 == 0.0f) d2 = d = 1.0f;
                    // The range is compared with the squared distance, so it holds a square
                    // itself: 10000 reaches 100 units.
                    if (d2 > T.range) continue;
                    // The dot product divided by the distance is the cosine of the angle off the
                    // axis. References from the second list multiply it by 4 first, which widens
                    // their cone: with a limit of 0.8, a cosine of 0.25 becomes 1.0 and passes.
                    if (cone && (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / d * multiplier < T.coneCosine)
                        continue;
                    const float f = T.falloff == 1 ? scale * d : T.falloff == 2 ? scale * d2 : 0.0f;
                    float deltaV[3];
                    if (T.kind != 0) {
                        // A radial push along the line from the effector to the particle: positive
                        // strength drives it away, negative strength pulls it in. Dividing by d
                        // makes the push equally strong at every distance within range.
                        for (int i = 0; i < 3; ++i) deltaV[i] = v[i] * (T.strength * step / d);
                    } else {
                        for (int i = 0; i < 3; ++i) deltaV[i] = (raw[i] - f) * step;
                    }
                    // Mode 0 bends the direction, which lasts into later steps and needs the range
                    // check at integration. Other modes shift the position once and leave the
                    // direction as it was.
                    if (T.mode == 0) {
                        for (int i = 0; i < 3; ++i) p.direction[i] += deltaV[i];
                        p.directionChanged = true;
                    } else {
                        for (int i = 0; i < 3; ++i) p.position[i] += deltaV[i];
                    }
                }
            }
        }
        // Global forces.
        for (uint32_t id : t.globalForces) {
            // Looked up in the manager's types, not among the system's placed effectors, so there
            // is no range, cone or falloff test and every particle of the emitter gets the same
            // push. Unknown ids are skipped.
            const ParticleEffectorType* T = system->manager->EffectorType(id);
            if (T == nullptr) continue;
            for (Particle& p : particles) {
                if (T->mode == 0) {
                    for (int i = 0; i < 3; ++i) p.direction[i] += T->direction[i] * step;
                    p.directionChanged = true;
                } else {
                    for (int i = 0; i < 3; ++i) p.position[i] += T->direction[i] * step;
                }
            }
        }
        // Integration; a direction that is not a number is dropped so the
        // halving ends.
        for (Particle& p : particles) {
            // Infinity is cleared too, because half of it is still infinity and the loop would not
            // end. Halving the direction while doubling the speed keeps their product: 40000 at
            // speed 2 becomes 20000 at speed 4.
            if (p.directionChanged) {
                for (float& x : p.direction)
                    if (std::isnan(x) || std::isinf(x)) x = 0.0f;
                while (std::abs(p.direction[0]) > 32767.0f || std::abs(p.direction[1]) > 32767.0f ||
                       std::abs(p.direction[2]) > 32767.0f) {
                    for (float& x : p.direction) x *= 0.5f;
                    p.speed *= 2.0f;
                }
                p.directionChanged = false;
            }
            for (int i = 0; i < 3; ++i) p.position[i] += p.direction[i] * (p.speed * step);
        }
        // Level culling.
        if (!heightLookupPending) {
            // An index of -1 stands for the emitter's own level and -2 for no bound on that side;
            // other values name a level directly.
            const int32_t upperIndex = t.upperLevelIndex == -1 ? level : t.upperLevelIndex;
            const int32_t lowerIndex = t.lowerLevelIndex == -1 ? level : t.lowerLevelIndex;
            const bool hasUpper = t.upperLevelIndex != -2 && upperIndex >= 0 && upperIndex <= 3;
            const bool hasLower = t.lowerLevelIndex != -2 && lowerIndex >= 0 && lowerIndex <= 4;
            if (hasUpper || hasLower) {
                // The upper bound is the height one entry above the level, which is why its index
                // stops at 3 while the lower one may be 4. Lower index 0 with upper index 1 keeps
                // particles between levelHeights[0] and levelHeights[2]. A missing bound becomes a
                // limit far outside.
                const float upper =
                    hasUpper ? static_cast<float>(levelHeights[upperIndex + 1]) : 2147483647.0f;
                const float lower = hasLower ? static_cast<float>(levelHeights[lowerIndex]) : -2147483648.0f;
                for (size_t i = 0; i < particles.size();) {
                    const float y = particles[i].position[1];
                    // Half-open range: a particle exactly at the lower height stays, one exactly
                    // at the upper height goes.
                    if (y < lower || y >= upper) {
                        RemoveAt(particles, i);
                    } else {
                        ++i;
                    }
                }
            }
        }
        // Size.
        if (t.sizeChangeEndAge > FLT_MIN)
            for (Particle& p : particles) {
                // Past the end age the size is set outright, so rounding in the steps before does
                // not show in the final size.
                if (p.age < t.sizeChangeEndAge) {
                    p.size += step * t.sizeRate;
                } else {
                    p.size = t.finalSize;
                }
            }
        // Bounds.
        box = BoundingBox::Empty();
        for (const Particle& p : particles) {
            const float lo[3] = {p.position[0] - p.size, p.position[1] - p.size, p.position[2] - p.size};
            const float hi[3] = {p.position[0] + p.size, p.position[1] + p.size, p.position[2] + p.size};
            Extend(box, lo);
            Extend(box, hi);
        }
        // Colour and alpha fades, spin.
        for (Particle& p : particles) {
            // The float copy gathers changes too small for a byte. A rate of -10 over a 0.02 step
            // is -0.2: 200 becomes 199.8, then 199.6, while subtracting from the truncated byte
            // would lose a whole unit in every step.
            if (p.colourFading) {
                if (p.age >= t.colourFadeEndAge) {
                    for (int i = 0; i < 3; ++i) SetByte(p.packedColour, i, ByteOf(t.finalColour, i));
                    p.colourFading = false;
                } else {
                    for (int i = 0; i < 3; ++i) {
                        p.colour[i] = std::clamp(p.colour[i] + step * t.colourRate[i], 0.0f, 255.0f);
                        SetByte(p.packedColour, i, static_cast<uint32_t>(p.colour[i]));
                    }
                    SetByte(p.packedColour, 3, static_cast<uint32_t>(p.colour[3]));
                }
            }
            // Alpha has its own flag and end age, so it can go on fading after the colour has
            // settled, or finish before it.
            if (p.alphaFading) {
                if (p.age >= t.alphaFadeEndAge) {
                    SetByte(p.packedColour, 3, ByteOf(t.finalColour, 3));
                    p.alphaFading = false;
                } else {
                    p.colour[3] = std::clamp(p.colour[3] + step * t.alphaRate, 0.0f, 255.0f);
                    SetByte(p.packedColour, 3, static_cast<uint32_t>(p.colour[3]));
                }
            }
            // Keeps the turning angle at or above zero and below a full turn; fmod can return a
            // negative value, which is lifted by one turn.
            if (p.spin != 0.0f) {
                p.rotation = std::fmod(p.rotation - p.spin * step, kTwoPi);
                if (p.rotation < 0.0f) p.rotation += kTwoPi;
            }
        }
    }
}

// --- systems ----------------------------------------------------------------

ParticleSystem::ParticleSystem(ParticleManager* m) : manager(m) {
    // The requests are filled before the manager learns of the system. A null manager is accepted,
    // but such a system refuses emitters and effectors.
    submitterFlags = drawFlags;
    PrepareRequests();
    if (manager != nullptr) manager->AddSystem(this);
}

ParticleSystem::~ParticleSystem() {
    if (manager != nullptr) manager->RemoveSystem(this);
}

void ParticleSystem::PrepareRequests() {
    // Without the physically based material flag (state bit 0), its feature
    // leaves every request.
    programs.ForPass(3).requested =
        Bits({kQx7Material, kViewTransforms, kViewportLookupScale, kSunDirect, kSunShadows, 30, 31, 32, 33,
              kLightScattering, kFogDistance, kHdrScale, kSoftParticles, kGammaCorrectInputs, kRefraction,
              kMsaa, kVolumetricScattering, kEtcSwizzle});
    programs.ForPass(0).requested = Bits({kQx7Material, kViewTransforms});
    programs.ForPass(1).requested =
        Bits({kQx7Material, kViewTransforms, kSunDirect, kViewportLookupScale, kLightScattering, kFogDistance,
              kGammaCorrectInputs, kClipPlane, kEtcSwizzle});
    // Reads stateFlags at the moment of the call, so a later change of bit 0 has no effect on the
    // requests until they are prepared again. Passes 0, 1 and 3 are the ones SubmitDraws takes.
    for (int pass : {0, 1, 3}) SetTo(programs.ForPass(pass).requested, kQx7Material, (stateFlags & 1u) != 0);
}

bool ParticleSystem::ContextActive() const {
    return manager != nullptr && manager->TablesFilled();
}

bool ParticleSystem::AddEmitter(const SharedRef<ModelEmitter>& point, const float world[3][3], int32_t flag,
                                bool marked) {
    if (!point) return false;
    // The address of the model's emitter is the identity, and the reference passed along keeps
    // that object alive, so its address cannot be reused while the system's emitter holds it.
    return AddEmitter(point.Get(), point->emitterId, point->emitterId, world[0], world[1], world[2],
                      flag != 0, marked, point);
}

bool ParticleSystem::AddEmitter(const void* point, uint32_t typeNumber, int32_t key, const float a[3],
                                const float b[3], const float c[3], bool stop, bool hidden,
                                const SharedRef<const ModelEmitter>& keep) {
    if (manager == nullptr || point == nullptr) return false;
    // Emitters are matched by the address of their point. The first call creates one; later calls
    // refresh its corners and stamp, and the type number no longer counts. Callers have to repeat
    // the call regularly, since Update drops an active emitter that goes unrefreshed.
    auto it = std::find_if(emitters.begin(), emitters.end(),
                           [&](const ParticleEmitter& e) { return e.point == point; });
    ParticleEmitter* e;
    if (it == emitters.end()) {
        // Model data may name a type the definitions do not have.
        const ParticleEmitterType* type = manager->EmitterType(typeNumber);
        // The limit applies to new points only: one already known was found above and is still
        // refreshed when the list is full.
        if (type == nullptr || emitters.size() >= kMaxEmitters) return false;
        e = &emitters.emplace_back();
        e->point = point;
        e->pointRef = keep;
        e->key = key;
        e->type = type;
        e->system = this;
        e->environment = manager->environment;
        // A random starting fraction spreads out the first spawns, so emitters created together
        // with equal rates do not all fire in the same step.
        e->spawnAccumulator = manager->mainRandom.Float01();
        e->particles.reserve(128);
        // Adding 1 and inverting keep the lists apart even for id 0, which becomes 1 in one and -1
        // in the other; zero itself is not produced for it.
        for (uint32_t id : type->effectorsA) e->effectorReferences.push_back(static_cast<int32_t>(id) + 1);
        for (uint32_t id : type->effectorsB) e->effectorReferences.push_back(~static_cast<int32_t>(id));
        emittersChanged = true;
    } else {
        e = &*it;
    }
    // Stopping lasts: a later call with stop false does not start the emitter again. The hidden
    // flag, in contrast, follows each call.
    if (stop) e->spawningStopped = true;
    e->hidden = hidden;
    for (int i = 0; i < 3; ++i) {
        // Compared before the copy, so an unmoved emitter saves Update the work on normal and
        // angles. The flag is only raised here; Update clears it once it has used the new corners.
        if (e->a[i] != a[i] || e->b[i] != b[i] || e->c[i] != c[i]) e->moved = true;
        e->a[i] = a[i];
        e->b[i] = b[i];
        e->c[i] = c[i];
    }
    e->active = true;
    // Three equal corners span no area and have no normal, so Update makes no particles for them.
    e->singlePoint = std::equal(a, a + 3, b) && std::equal(a, a + 3, c);
    e->refreshStamp = e->updateCounter;
    return true;
}

void ParticleSystem::RemoveEmitter(size_t index) {
    // Keeps the order of the remaining emitters and ignores an index out of range. Pointers to
    // later emitters no longer hold afterwards.
    if (index < emitters.size()) emitters.erase(emitters.begin() + static_cast<ptrdiff_t>(index));
}

bool ParticleSystem::AddEffector(const void* point, uint32_t typeNumber, const float position[3],
                                 const float rotation[9]) {
    if (manager == nullptr || point == nullptr) return false;
    // Matched by address as emitters are, but without a stamp: Update does not age effectors out.
    auto it = std::find_if(effectors.begin(), effectors.end(),
                           [&](const ParticleEffector& e) { return e.point == point; });
    ParticleEffector* e;
    if (it == effectors.end()) {
        const ParticleEffectorType* type = manager->EffectorType(typeNumber);
        if (type == nullptr || effectors.size() >= kMaxEffectors) return false;
        e = &effectors.emplace_back();
        e->point = point;
        e->type = type;
    } else {
        e = &*it;
    }
    const float* d = e->type->direction;
    // The nine values are read as three columns, so a type direction of (0, 1, 0) yields elements
    // 3, 4 and 5. Direction and position are refreshed on every call, also for a known point.
    for (int i = 0; i < 3; ++i)
        e->direction[i] = rotation[i] * d[0] + rotation[3 + i] * d[1] + rotation[6 + i] * d[2];
    for (int i = 0; i < 3; ++i) e->position[i] = position[i];
    return true;
}

void ParticleSystem::Update(float delta, ParticleRandom& random) {
    // Bounds and count are built anew from the emitters. Hidden ones are still simulated, so they
    // show a running effect when they come back, but they add to neither total.
    bounds = BoundingBox::Empty();
    particleCount = 0;
    for (size_t i = 0; i < emitters.size();) {
        ParticleEmitter& e = emitters[i];
        if (!e.active) {
            if (!e.hidden) particleCount += static_cast<uint32_t>(e.particles.size());
            ++i;
            continue;
        }
        ++e.updateCounter;
        // A stamp of 10 with a limit of 50 keeps the emitter going up to counter 60; at 61 it is
        // removed along with its particles. Each refresh sets the stamp to the current counter.
        if (e.refreshStamp + ParticleEmitter::kRefreshUpdates >= e.updateCounter) {
            BoundingBox box = BoundingBox::Empty();
            e.Update(delta, random, box);
            if (!e.hidden) {
                if (NonEmpty(box)) {
                    Extend(bounds, box.min);
                    Extend(bounds, box.max);
                }
                particleCount += static_cast<uint32_t>(e.particles.size());
            }
            ++i;
            continue;
        }
        // Not refreshed for 50 updates: its owner no longer shows the point.
        RemoveAt(emitters, i);
    }
}

// The emitters stay registered with their geometry and types, so spawning picks up again with the
// next update, from an empty accumulator.
void ParticleSystem::ClearParticles() {
    for (ParticleEmitter& e : emitters) {
        e.particles.clear();
        e.spawnAccumulator = 0.0f;
    }
    bounds = BoundingBox::Empty();
    particleCount = 0;
}

void ParticleSystem::SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                                 RenderFeatureSet& features) {
    if ((passMask & list.passMask) == 0 || !renderer.programs) return;
    // Column-major matrix: elements 2, 6, 10 and 14 form the row that gives the view-space z. Its
    // absolute value serves as the depth, whichever way the camera looks along that axis.
    const float* m = list.camera.view.m;
    nearestDepth = FLT_MAX;
    farthestDepth = -FLT_MAX;
    for (ParticleEmitter& e : emitters) {
        if (e.hidden) continue;
        for (size_t i = e.particles.size(); i-- > 0;) {
            Particle& p = e.particles[i];
            p.viewDepth =
                std::abs(p.position[0] * m[2] + p.position[1] * m[6] + p.position[2] * m[10] + m[14]);
            if (p.viewDepth > 0.0f && p.viewDepth != FLT_MAX) {
                nearestDepth = std::min(nearestDepth, p.viewDepth);
                farthestDepth = std::max(farthestDepth, p.viewDepth);
            }
        }
    }
    // Still at its starting value when no visible particle has a usable depth; there is then
    // nothing to queue.
    if (nearestDepth == FLT_MAX) return;
    // Alpha blending needs the far particles drawn first. The sort works within one emitter, on
    // its own list, so the particles of two overlapping emitters are not interleaved.
    for (ParticleEmitter& e : emitters)
        if (!e.hidden && !e.particles.empty())
            std::sort(e.particles.begin(), e.particles.end(),
                      [](const Particle& x, const Particle& y) { return x.viewDepth > y.viewDepth; });
    // Texture slots depend on which emitters exist, so they are looked up again only after one was
    // added. This has to precede the draw, which copies each slot into the vertices.
    if (emittersChanged) {
        if (renderer.atlases)
            RequestTextureSet(renderer.materialTable, *renderer.atlases);
        else
            for (ParticleEmitter& e : emitters) e.textureSlot = 0;
        emittersChanged = false;
    }
    // The whole system sorts against other draws as one item at the middle of its depth range:
    // nearest 100 and farthest 300 give 200.
    const float mid = (nearestDepth + farthestDepth) / 2.0f;
    Bounds box;
    Bounds::FromBox(box, AxisBox{Vec3f{bounds.min[0], bounds.min[1], bounds.min[2]},
                                 Vec3f{bounds.max[0], bounds.max[1], bounds.max[2]}});
    const VertexLayout& layout = WorldVertexLayouts::Shared().particle;
    for (RenderPass* pass : list.passes) {
        const int32_t row = pass->id;
        if (row != 0 && row != 1 && row != 3) continue;
        ProgramRequest& request = programs.ForPass(row);
        if (row == 0) {
            if (!features.Enabled(kTranslucentShadows)) continue;
            request.SetEffectiveKey(features);
            request.PreRender(features, *renderer.programs, kProgramParticleShadow, layout, 0, 3);
        } else {
            // Soft edges need both features and bit 1 of the system's state.
            const bool soft =
                features.Enabled(kSoftParticles) && features.Enabled(kRefraction) && (stateFlags & 2u);
            // Drawn after the volumetric fog, the particles scatter the sun
            // themselves while the fog draws; otherwise the sun follows the
            // light scattering and casts no shadow into them.
            if (VolumetricFogDraws(features)) {
                request.requested.Set(kSunDirect);
                request.requested.Set(kSunShadows);
            } else {
                SetTo(request.requested, kSunDirect, features.Enabled(kLightScattering));
                Clear(request.requested, kSunShadows);
            }
            // The adjustments to effective belong between this call and PreRender. They hold for
            // this draw, while requested stays with the system from one submission to the next.
            request.SetEffectiveKey(features);
            // The same switch as the models': off, nothing is HDR-scaled.
            if (!ModelDrawSettings::Instance().hdrScale) Clear(request.effective, kHdrScale);
            SetTo(request.effective, kSoftParticles, soft);
            request.PreRender(features, *renderer.programs, kProgramParticle, layout, 3, 3);
        }
        DrawItemRef item = ParticleDrawItem::Make();
        auto* particle = static_cast<ParticleDrawItem*>(item.Get());
        particle->box = box;
        particle->flags = drawFlags;
        particle->viewDepth = mid;
        // The item borrows the system, whose particles are read when the item is drawn, so the
        // system has to outlive the queue's entries.
        particle->system = this;
        // The shadow pass sorts far to near regardless of the queue; the other rows use the mode
        // the queue names for them.
        const uint32_t mode = row == 0 ? static_cast<uint32_t>(SortMode::FarFirst) : queue.SortModeOf(row, 2);
        const uint64_t key = MakeSortKey(mode, 2, mid, 0, ParticleProgramNumber(request));
        queue.Push(key, item, this, 2, row);
    }
}

void ParticleSystem::RequestTextureSet(const MaterialRecordTable& materials, TextureAtlasSet& atlases) {
    // An id counts only when it lies inside the table and its record is defined; other ids fall
    // back on the default record, if that is defined.
    const auto ownRecord = [&](int32_t id) {
        return id != -1 && id >= 0 && static_cast<uint64_t>(id) < materials.Count() &&
               materials.records[static_cast<size_t>(id)].defined;
    };
    std::vector<const MaterialRecord*> taken;
    for (const ParticleEmitter& e : emitters) {
        const int32_t id = e.type != nullptr ? e.type->textureId : -1;
        const MaterialRecord* record = nullptr;
        if (ownRecord(id))
            record = &materials.records[static_cast<size_t>(id)];
        else if (materials.defaultRecord.defined)
            record = &materials.defaultRecord;
        if (record == nullptr) continue;
        // Takes each record once, so emitters sharing a material, or falling back on the default,
        // do not ask for it twice.
        const bool known = std::any_of(taken.begin(), taken.end(), [&](const MaterialRecord* r) {
            return r == record || r->materialId == id;
        });
        if (!known) taken.push_back(record);
    }
    textures.Reset();
    std::vector<MaterialRequest> requests;
    requests.reserve(taken.size());
    for (const MaterialRecord* record : taken) requests.push_back(ModelMaterial::EntryFromRecord(*record, 0));
    if (!requests.empty()) textures = TextureSet::Request(atlases, 0, requests);
    // A set of one empty entry keeps the draw's atlas binding valid.
    if (!textures) textures = TextureSet::Request(atlases, 0, {ModelMaterial::EntryFor(materials, -1, 0)});
    // A second pass, because slots can be asked for only once the set and its atlas exist. An
    // emitter without a texture, or without any record to use, keeps code 0.
    for (ParticleEmitter& e : emitters) {
        const int32_t id = e.type != nullptr ? e.type->textureId : -1;
        uint32_t code = 0;
        if (id != -1 && (ownRecord(id) || materials.defaultRecord.defined) && textures && textures->atlas)
            textures->atlas->SlotCode(id, code);
        e.textureSlot = static_cast<uint16_t>(code);
    }
}

// --- drawing ----------------------------------------------------------------

void WriteParticleQuad(const Particle& p, uint16_t textureSlot, uint8_t* out) {
    static constexpr uint8_t kCornerBase[4] = {160, 224, 32, 96};
    static constexpr uint16_t kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Distance from the centre to a corner: a half side of 10 puts the corners 14.14 away.
    const float size = p.size * 1.4142135f;
    const uint8_t colour[4] = {
        static_cast<uint8_t>(p.packedColour >> 24), static_cast<uint8_t>(p.packedColour >> 16),
        static_cast<uint8_t>(p.packedColour >> 8), static_cast<uint8_t>(p.packedColour)};
    // The four vertices share centre, size, colour and slot; they differ in the angle byte and the
    // corner pair. Offsets 0 to 31 are all written, and they have to match the particle vertex
    // layout.
    for (int v = 0; v < 4; ++v) {
        uint8_t* o = out + v * ParticleVertexStream::kVertexBytes;
        std::memcpy(o, p.position, 12);
        std::memcpy(o + 12, &size, 4);
        std::memcpy(o + 16, &size, 4);
        std::memcpy(o + 20, colour, 4);
        std::memcpy(o + 24, &textureSlot, 2);
        // Turns radians into 256ths of a turn. The corner bases lie a quarter turn, 64, apart, and
        // the byte wraps around by itself: a rotation of 1.0 gives 40, and with base 224 the sum
        // 264 is stored as 8.
        o[26] = static_cast<uint8_t>(static_cast<int32_t>(p.rotation * 40.743664f) + kCornerBase[v]);
        o[27] = 0;
        std::memcpy(o + 28, kCorner[v], 4);
    }
}

void* ParticleDrawItem::GetDrawContext(Renderer& renderer) {
    return renderer.drawContexts[static_cast<int>(DrawContextKind::Particles)].get();
}

void ParticleDrawItem::Draw(Renderer& renderer, const RenderList&, int32_t row, RenderFeatureSet& features) {
    GlDevice* device = GlDevice::Get();
    auto* stream = static_cast<ParticleVertexStream*>(GetDrawContext(renderer));
    if (system == nullptr || device == nullptr || !device->mainContext || stream == nullptr ||
        !stream->Live())
        return;
    // The row indexes the system's requests below, so it is checked first.
    if (row < 0 || row >= PassDrawStates::kPassCount) return;
    GlContext& context = *device->mainContext;
    const ProgramRequest& request = system->programs.requests[row];
    ProgramDrawScope scope(context, request, features);
    ShaderProgram* program = scope.Program();
    // Without a program the item draws nothing this time.
    if (program == nullptr) return;
    // The uniform is set only for the program variant that has soft particles in its key.
    if (request.effective.Has(kSoftParticles))
        program->SetUniform1f(Uniforms::uParticleInvSoftScale, 1.0f / system->softParticleScale);
    BindTextureAtlasPage(context, *program, system->textures.Get(), stream->units.units[0],
                         stream->units.units[1]);
    // Particles are tested against the scene's depth but do not write it, so one transparent quad
    // does not cut away another behind it.
    DepthStencilState lessNoWrite;
    lessNoWrite.depthWrite = false;
    RasterState noCull;
    noCull.cullFace = 0;
    if (row == 0) {
        if (!features.Enabled(kTranslucentShadows)) return;
        DepthStencilState lequal = lessNoWrite;
        lequal.depthFunc = GL_LEQUAL;
        // Multiplies the target by the particle's output: 0.8 already there and 0.5 drawn leave
        // 0.4. A product does not depend on the order in which the quads are drawn.
        BlendState multiply;
        multiply.target.enabled = true;
        multiply.target.srcRgb = GL_DST_COLOR;
        multiply.target.dstRgb = GL_ZERO;
        multiply.target.srcAlpha = GL_DST_ALPHA;
        multiply.target.dstAlpha = GL_ZERO;
        PassStates::Apply(context, multiply, noCull, lequal);
    } else {
        PassStates::Apply(context, PassStates::BlendAlpha(), noCull, lessNoWrite);
    }
    constexpr uint32_t kBatchQuads = 2047;
    // Kept between draws and sized to the same constant each time, so only a thread's first draw
    // allocates. Old bytes may remain in it; flush passes on the filled quads alone.
    static thread_local std::vector<uint8_t> vertices;
    vertices.resize(static_cast<size_t>(kBatchQuads + 1) * 4 * ParticleVertexStream::kVertexBytes);
    uint32_t quads = 0;
    auto flush = [&] {
        if (quads == 0) return;
        // A negative result means no room was given. That batch is then left out, yet the count is
        // still reset, so the loop can go on filling from the start.
        const int32_t first = stream->Reserve(quads);
        if (first >= 0 && stream->Write(static_cast<uint32_t>(first), vertices.data(), quads)) {
            context.BindVertexArray(&stream->vertexArrayA);
            // Six 16-bit indices per quad, so a batch placed at quad 10 starts at byte 10 * 6 * 2
            // = 120 of the index buffer.
            Gl().DrawElements(
                GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * 6 * sizeof(uint16_t)));
            context.drawCalls += 1;
            ++stream->draws;
            stream->quadsDrawn += quads;
        }
        quads = 0;
    };
    for (const ParticleEmitter& e : system->emitters) {
        if (e.hidden) continue;
        // Keeps an emitter in one batch when it fits: with 1500 quads waiting, an emitter of 800
        // starts a new batch. The test inside the loop splits emitters larger than a whole batch.
        if (quads + e.particles.size() > kBatchQuads) flush();
        for (const Particle& p : e.particles) {
            // Written as a negation so that a size that is not a number is skipped as well as
            // sizes of 1 or less.
            if (!(p.size > 1.0f)) continue;
            if (quads == kBatchQuads) flush();
            WriteParticleQuad(
                p, e.textureSlot,
                vertices.data() + static_cast<size_t>(quads) * 4 * ParticleVertexStream::kVertexBytes);
            ++quads;
        }
    }
    // Sends the last, partly filled batch, which no later quad would push out.
    flush();
    context.ResetVertexArray();
}

// --- the pool ---------------------------------------------------------------

ParticleSystemPool::ParticleSystemPool() {
    // index_ lists the slots, with the used ones in its first used_ entries and the free ones
    // behind; position_ is its inverse, giving each slot's place in that list. Every change has to
    // keep the two in agreement.
    for (uint32_t i = 0; i < kSlots; ++i) {
        index_[i] = i;
        position_[i] = i;
    }
}

ParticleSystemPool::~ParticleSystemPool() = default;

ParticleSystemPool& ParticleSystemPool::Instance() {
    static ParticleSystemPool pool;
    return pool;
}

// The address alone tells a pool slot from a system allocated on the heap.
bool ParticleSystemPool::InBlock(const ParticleSystem* system) const {
    const auto* p = reinterpret_cast<const unsigned char*>(system);
    return p >= &block_[0][0] && p < &block_[0][0] + sizeof(block_);
}

size_t ParticleSystemPool::UsedSlots() {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

ParticleSystem* ParticleSystemPool::AcquireFor(ParticleManager* manager) {
    void* slot = nullptr;
    {
        // The lock covers the bookkeeping only. The slot is already marked as used when the
        // constructor, which calls into the manager, runs outside the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        if (used_ < kSlots) {
            const uint32_t s = index_[used_];
            position_[s] = static_cast<uint32_t>(used_);
            ++used_;
            slot = block_[s];
        }
    }
    // With every slot taken, the system comes from the heap, so acquiring does not fail at the
    // pool's size.
    if (slot == nullptr) return new ParticleSystem(manager);
    return new (slot) ParticleSystem(manager);
}

void ParticleSystemPool::ReleaseSystem(ParticleSystem* system) {
    if (system == nullptr) return;
    if (!InBlock(system)) {
        delete system;
        return;
    }
    const auto s = static_cast<uint32_t>((reinterpret_cast<unsigned char*>(system) - &block_[0][0]) /
                                         sizeof(ParticleSystem));
    // Destroyed before its slot goes back on the free list; the other way round, another thread
    // could build a new system in memory still in use.
    system->~ParticleSystem();
    std::lock_guard<std::mutex> lock(mutex_);
    // The last used entry takes the freed place.
    const uint32_t at = position_[s];
    const uint32_t last = index_[used_ - 1];
    index_[at] = last;
    position_[last] = at;
    index_[used_ - 1] = s;
    position_[s] = static_cast<uint32_t>(used_ - 1);
    --used_;
}

ParticleSystem* ParticleSystemPool::Acquire(Renderer* renderer) {
    // Gives null when the renderer is missing or has no particle manager, so callers have to
    // expect it.
    if (renderer == nullptr || !renderer->particles) return nullptr;
    return Instance().AcquireFor(renderer->particles.get());
}

void ParticleSystemPool::Release(ParticleSystem* system) {
    Instance().ReleaseSystem(system);
}

void ParticleSystemPool::Install() {
    ParticleEmitterSystem::Source source;
    source.acquire = [](Renderer* renderer) -> ParticleEmitterSystem* { return Acquire(renderer); };
    // The cast is unchecked: whatever is released through this source has to be a ParticleSystem,
    // as those handed out by acquire are.
    source.release = [](ParticleEmitterSystem* system) { Release(static_cast<ParticleSystem*>(system)); };
    ParticleEmitterSystem::SetSource(source);
}

}  // namespace kel

// The light entity's fades and waveform.
#include "world/scene/light_entity.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "defs/registry/definition_registry.h"
#include "defs/types/records/lighting_definitions.h"
#include "gl/frame_step.h"
#include "scene_draw/scene_node.h"

namespace kel {

// While set, UpdateAt leaves b at 2048, so a light's factor is (waveBase + waveAmplitude) / 2048
// times its intensity. The colour and intensity fades still run.
bool LightEntity::freezeWaves = false;

namespace {

// The client tick a fade's length is counted in.
constexpr int32_t kFadeTickMs = 20;

// Summed in 64 bits and capped, so a very long fade ends at INT32_MAX instead of wrapping to a
// time before its start. 50 ticks from 1000 end at 2000; 0 ticks end at the start, and the next
// update takes the target at once.
int32_t FadeEnd(int32_t start, int32_t ticks) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{start} + int64_t{ticks} * kFadeTickMs, INT32_MAX));
}

// Blends the four bytes separately, the top one too. The difference is taken signed because a byte
// may fall, and the cast drops the fraction: 200 towards 100 at t 0.25 gives 175. t must lie in
// 0..1, or a byte could leave its range and be cut by the mask.
uint32_t Blend(uint32_t from, uint32_t to, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>(from >> shift & 0xFF);
        const int32_t b = static_cast<int32_t>(to >> shift & 0xFF);
        const int32_t v = a + static_cast<int32_t>(static_cast<float>(b - a) * t);
        out |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
    return out;
}

float FadeT(int32_t time, int32_t start, int32_t end) {
    // Keeps a fade of no length from dividing by zero; it counts as finished.
    if (end == start) return 1.0f;
    return std::clamp(static_cast<float>(time - start) / static_cast<float>(end - start), 0.0f, 1.0f);
}

}  // namespace

LightEntity::LightEntity(SceneNode* node, const SharedRef<WorldScene>& world,
                         const SharedRef<SquareLight>& light, int32_t key, DefinitionRegistry* definitions)
    : SceneEntity(node, world, kEntityLight, 0), definitions(definitions), key(key), record(light) {
    if (light) {
        radius = static_cast<uint32_t>(light->radius);
        reach = light->reach;
        baseColour = light->colour;
        lightId = light->value;
    }
    // A target of 0 would fade every new light to black on its first update.
    currentColour = targetColour = startColour = baseColour;
    // Until an update gets past its time test, the light shows its record's colour unscaled.
    outputColour = currentColour;
    lightUsers.reserve(3);
}

LightEntity::~LightEntity() {
    key = -1;
    lightUsers.clear();
    record.Reset();
}

int32_t LightEntity::ClockTime(const FrameClock& clock) {
    // A clock that has not run yet, or whose last update lies before its start, has no elapsed
    // time to give. Otherwise whole milliseconds are counted: 2,500,000 ns after the start give 2.
    if (clock.currentMs == 0 || clock.lastUpdateNs < clock.startNs) return 0;
    return static_cast<int32_t>(
        std::min<uint64_t>((clock.lastUpdateNs - clock.startNs) / 1000000u, INT32_MAX));
}

void LightEntity::Update(Renderer*, uint32_t frameLow, uint32_t, const Matrix4&) {
    UpdateAt(static_cast<int32_t>(frameLow), ClockTime(FrameClock::Instance()));
}

void LightEntity::UpdateAt(int32_t cycle, int32_t time) {
    (void)cycle;
    // A time that is not later than the last one leaves the whole result standing, so several
    // calls in one millisecond cost one evaluation. lastUpdateTime starts at 0, so a time of 0
    // does nothing either.
    if (lastUpdateTime >= time) return;
    if (changeTime != 0 && changeTime < time && colourChanged) {
        changeTime = 0;
        colourChanged = 0;
    }
    if (targetColour != currentColour && lastColourTime != time) {
        // Each step blends from startColour, not from the colour of the step before, so the
        // dropped fractions do not add up. From the end time on the target is taken as it is,
        // which makes the two colours equal and stops the fade.
        currentColour = time < colourEndTime
                            ? Blend(startColour, targetColour, FadeT(time, colourStartTime, colourEndTime))
                            : targetColour;
        lastColourTime = time;
        changeTime = time;
        colourChanged = 0;
    }
    if (targetIntensity != currentIntensity && lastIntensityTime != time) {
        // The intensity has its own start and end, so it can fade while the colour stands still.
        // From 1.0 to 0.0 over 1000 ms it is 0.75 after 250 ms.
        currentIntensity = time < intensityEndTime
                               ? startIntensity + (targetIntensity - startIntensity) *
                                                      FadeT(time, intensityStartTime, intensityEndTime)
                               : targetIntensity;
        lastIntensityTime = time;
    }
    int32_t b = 2048;
    bool evaluate = record.Get() != nullptr;
    SquareLight* light = record.Get();
    // A record may name its wave by a definition id. Until that definition is there, no wave is
    // evaluated and b stays at full value. Then its four values are copied into the record and the
    // id becomes -1, so later updates skip the lookup; wavePhase stays the record's own.
    if (light != nullptr && light->waveDefinitionId != -1) {
        evaluate = false;
        if (definitions != nullptr && definitions->IsReady()) {
            LoadStatus status = LoadStatus::kNotYet;
            const SharedRef<Definition>* handle =
                definitions->Get(LightPatternDefinition::kType, light->waveDefinitionId, &status);
            if (handle != nullptr && *handle) {
                const auto& wave = static_cast<const LightPatternDefinition&>(**handle);
                light->waveKind = wave.waveform;
                light->waveBase = wave.base;
                light->waveAmplitude = wave.amplitude;
                light->waveSpeed = wave.speed;
                light->waveDefinitionId = -1;
                evaluate = true;
            }
        }
    }
    // evaluate is true only with a record, so light needs no test here. The unsigned cast turns
    // away negative kinds along with those above 5.
    if (evaluate && !freezeWaves && static_cast<uint32_t>(light->waveKind) <= 5) {
        // Unsigned arithmetic lets the product wrap, where a signed overflow would be undefined.
        // The mask keeps the phase in 0..2047: a speed of 100 moves it by 2 a millisecond, one
        // round in 1024 ms.
        const uint32_t product = static_cast<uint32_t>(time) * static_cast<uint32_t>(light->waveSpeed);
        const int32_t phase =
            static_cast<int32_t>((product / 50 + static_cast<uint32_t>(light->wavePhase)) & 0x7FF);
        switch (light->waveKind) {
            case 1:
                // A sine over 2048 steps, lifted to 0..2048: phase 0 gives 1024, 512 gives 2048
                // and 1536 gives 0.
                b = static_cast<int32_t>(std::lround(1024.0 * (std::sin(phase * 0.0030679617) + 1.0)));
                break;
            case 2:
                b = phase;
                break;
            case 3: {
                LightNoiseTable::Ensure();
                b = static_cast<int32_t>(std::lround(2048.0 * LightNoiseTable::Get()[phase]));
                break;
            }
            case 4:
                // A square wave: 0 for phases up to 1023, 2048 from 1024 on.
                b = (phase >> 10) << 11;
                break;
            case 5:
                // A triangle: it rises to 2048 at phase 1024 and falls back to 2 at 2047.
                b = phase <= 1023 ? 2 * phase : 4096 - 2 * phase;
                break;
            default:
                b = 2048;
                break;
        }
    }
    lastUpdateTime = time;
    // Without a record these values and b at 2048 make the factor exactly the current intensity.
    const int32_t base = light != nullptr ? light->waveBase : 0;
    const int32_t amplitude = light != nullptr ? light->waveAmplitude : 2048;
    // The shift takes b's scale of 2048 out again. Base 512, amplitude 1024 and b 1024 give 512 +
    // 512 = 1024, half the intensity.
    intensityFactor =
        static_cast<float>(base + ((b * amplitude) >> 11)) * (1.0f / 2048.0f) * currentIntensity;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = static_cast<float>(currentColour >> shift & 0xFF) * intensityFactor;
        // The factor may be above 1 or below 0, so the clamp must come before the cast. Only the
        // three low bytes are scaled; the top byte of the result is 0.
        out |= static_cast<uint32_t>(std::clamp(c, 0.0f, 255.0f)) << shift;
    }
    outputColour = out;
}

// A fade starts now: a light the frame has not updated for a while (out of
// view) still plays the whole of it.
int32_t LightEntity::FadeStart() const {
    return std::max(lastUpdateTime, ClockTime(FrameClock::Instance()));
}

// Starts from the intensity reached so far, so a fade that interrupts another goes on without a
// jump.
void LightEntity::FadeFactor(float target, int32_t ticks) {
    const int32_t now = FadeStart();
    startIntensity = currentIntensity;
    targetIntensity = target;
    intensityStartTime = now;
    intensityEndTime = FadeEnd(now, ticks);
    lastIntensityTime = now;
}

void LightEntity::FadeValue(uint32_t target, bool toOwn, int32_t ticks) {
    const int32_t now = FadeStart();
    startColour = currentColour;
    // With toOwn set the target argument is ignored and the colour returns to the record's.
    targetColour = toOwn ? baseColour : target;
    colourStartTime = now;
    colourEndTime = FadeEnd(now, ticks);
    lastColourTime = now;
}

void LightEntity::FitBoundsToRadius() {
    if (node == nullptr) return;
    const float r = static_cast<float>(radius);
    BoundingBox box{};
    box.min[0] = box.min[1] = box.min[2] = -r;
    box.max[0] = box.max[1] = box.max[2] = r;
    box.min[3] = 0.0f;
    box.radius = -1.0f;
    node->SetLocalBounds(box);
}

}  // namespace kel

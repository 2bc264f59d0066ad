/*
 * Moves the sunlight, shadow, fog and scattering handlers from one environment record to the next
 * as the viewer crosses the world. `Update` runs the choosing half: `Select` finds the record for
 * a position, `Compose` lays an override over a copy of it, and `Apply` sets new ramp ends in the
 * handlers. `Evaluate` runs the drawing half: it samples those ramps and fills the uniform data
 * and the background colour. The halves share only the handlers in the feature set, so both need
 * `now` from the same clock. A handler that is missing or off is skipped in either half.
 */
#include "gfx/pipeline/environment_transitions.h"

#include <algorithm>
#include <cmath>

#include "gfx/pipeline/render_feature_set.h"
#include "gfx/pipeline/shader_inputs.h"
#include "gfx/pipeline/view_uniform_blocks.h"

namespace kel::EnvironmentTransitions {
namespace {

constexpr int32_t kGammaCorrectInputs = 7;
// A square is 64 zones of 512 units, so the 8 by 8 grid in `Select` has cells of 8 zones, or 4096
// units.
constexpr int32_t kSquareUnits = 32768;
constexpr int32_t kZoneUnits = 512;

// The enabled bit alone is not enough: callers go on to use the handler, so its pointer must be
// set too.
bool On(RenderFeatureSet& features, int bit) {
    return features.Enabled(bit) && features.handlers[bit] != nullptr;
}

// A span of 0 puts both ends on the new value and clears the times, so nothing is left to blend.
void Ramp(Vec3Transition& t, const Vec3f& to, uint64_t d, uint64_t now) {
    if (d == 0) {
        t.from = t.to = to;
        t.startTime = t.endTime = 0;
        return;
    }
    // Sampled before the other fields change, since `ValueAt` reads them. A ramp interrupted
    // midway goes on from the value it has reached instead of jumping.
    t.from = t.ValueAt(now);
    t.startTime = now;
    t.to = to;
    t.endTime = now + d;
}

void Ramp(FloatTween& t, float to, uint64_t d, uint64_t now) {
    if (d == 0) {
        t.startValue = t.target = to;
        t.startTime = t.endTime = 0;
        return;
    }
    t.SetTarget(to, d, now);
}

Vec3f Scaled(const std::array<float, 3>& c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k};
}

}  // namespace

// Returns a pointer to the slot inside the table, not a copy, so it lasts only while the table is
// unchanged. Null means no slot covers the position; a slot that holds an empty reference is a
// different answer, and `Update` treats the two differently.
const SharedRef<ZoneEnvironment>* Select(const ZoneEnvironmentTable* table, float fx, float fz,
                                         int32_t level) {
    if (table == nullptr || (!table->single && table->levels.empty())) return nullptr;
    const auto x = static_cast<int32_t>(fx), z = static_cast<int32_t>(fz);
    const int32_t x0 = table->baseX * kSquareUnits, z0 = table->baseZ * kSquareUnits;
    // The square is half open: with a `baseX` of 50, x runs from 1638400 to 1671167.
    if (x < x0 || z < z0 || x >= x0 + kSquareUnits || z >= z0 + kSquareUnits) return nullptr;
    // Without zones the whole square shares one record, whatever the level.
    if (!table->hasZones) return &table->single;
    if (level < 0 || static_cast<size_t>(level) >= table->levels.size()) return nullptr;
    // Negative world coordinates wrap into the grid as the modulo has them.
    const int32_t column = ((x / kZoneUnits) / 8 % 8 + 8) % 8;
    // Rows follow z: 9000 / 512 is 17, 17 / 8 is 2, so row 2. With column 1 the index is 2 * 8 + 1
    // = 17. Indices run from 0 to 63, so each level needs 64 entries.
    const int32_t row = ((z / kZoneUnits) / 8 % 8 + 8) % 8;
    return &table->levels[static_cast<size_t>(level)][static_cast<size_t>(row * 8 + column)];
}

// Without an enabled override the record itself comes back, shared. Otherwise the changes go into
// a new copy, because the table's record must stay as it is for later selections.
SharedRef<ZoneEnvironment> Compose(const SharedRef<ZoneEnvironment>& r, const ZoneOverride* o) {
    if (o == nullptr || !o->enabled || !r) return r;
    SharedRef<ZoneEnvironment> made = MakeShared<ZoneEnvironment>(*r);
    ZoneEnvironment& c = *made;
    // What the override can replace comes from the record; the rest from the
    // built-in defaults.
    const ScatteringFogDefaults& d = kScatteringFogDefaults;
    std::copy(d.outscattering, d.outscattering + 3, c.outscattering);
    std::copy(d.inscattering, d.inscattering + 3, c.inscattering);
    std::copy(d.tint, d.tint + 3, c.tint);
    const float scattering[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
    std::copy(scattering, scattering + 4, c.scattering);
    c.scatteringEnabled = 1;
    const float volumetric[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
    std::copy(volumetric, volumetric + 8, c.volumetric);
    const float v1[3] = {1.0f, 0.7f, 0.5f}, v2[3] = {0.025f, 0.025f, 0.025f};
    std::copy(v1, v1 + 3, c.volumetricColours[0]);
    std::copy(v2, v2 + 3, c.volumetricColours[1]);
    c.postFlag = 1;
    c.postMode = 3;
    const float post[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    std::copy(post, post + 6, c.post);
    c.postFlag2 = 1;
    // An unset optional leaves what the copy holds by now: the record's value, or a default
    // written above.
    if (o->sunColour) c.sunColour = *o->sunColour;
    if (o->ambientIntensity) c.ambientIntensity = *o->ambientIntensity;
    if (o->sunIntensity) c.sunIntensity = *o->sunIntensity;
    if (o->shadowParameter) c.shadowParameter = *o->shadowParameter;
    if (o->sunDirection) std::copy(o->sunDirection->begin(), o->sunDirection->end(), c.sunDirection);
    if (o->fogColour) c.fogColour = *o->fogColour;
    if (o->fogStartFactor) c.fogStartFactor = *o->fogStartFactor;
    if (o->fogDistance) c.fogDistance = *o->fogDistance;
    if (o->scatteringEnabled) c.scatteringEnabled = *o->scatteringEnabled;
    // Has to follow both the defaults and the override's own flag. Zeroing the amounts gives the
    // ramps in `Apply` a target of no scattering, so it fades out.
    if (c.scatteringEnabled == 0) {
        c.scattering[0] = 0.0f;
        std::fill(c.outscattering, c.outscattering + 3, 0.0f);
        std::fill(c.inscattering, c.inscattering + 3, 0.0f);
    }
    if (o->exposure) std::copy(o->exposure->begin(), o->exposure->end(), c.exposure);
    // The copied definition and model belong to the record's old id, so the copy drops them; the
    // new id reaches the caller through `skyboxRequest`.
    if (o->skyboxModelId) {
        c.skyboxModelId = *o->skyboxModelId;
        c.skyboxDefinition.Reset();
        c.skyboxModel.Reset();
    }
    if (o->environmentTextureId) c.environmentTextureId = *o->environmentTextureId;
    return made;
}

// The near distance is a share of the fog distance that shrinks as `k` grows. For `k` 0 the share
// is 1 - 1024 * 0.0000673673, about 0.931, so a distance of 1000 gives 931. From about 3455 up the
// result is held at 0. Below -256 the unsigned cast wraps to a huge number, which also ends at 0.
float FogNear(int32_t k, float distance) {
    const auto scaled = static_cast<uint32_t>(4 * static_cast<int64_t>(k) + 1024);
    const float near = (1.0f - static_cast<float>(scaled) * 6.7367284e-5f) * (256.0f * distance);
    return std::max(0.0f, near) * 0.00390625f;
}

// Reads the top three bytes and ignores the lowest. 0xFF8000FF gives 1.0, 0.502 and 0; with
// `gamma` the middle one becomes about 0.22.
std::array<float, 3> Unpack(uint32_t w, bool gamma) {
    std::array<float, 3> c{static_cast<float>((w >> 24) & 255) * 0.003921569f,
                           static_cast<float>((w >> 16) & 255) * 0.003921569f,
                           static_cast<float>((w >> 8) & 255) * 0.003921569f};
    if (gamma)
        for (float& v : c) v = std::pow(v, 2.2f);
    return c;
}

// Sets ramp ends only; no uniform data changes until `Evaluate`. All ramps get the same `d` and
// `now`, so they finish together, and a `d` of 0 makes them jump.
void Apply(const ZoneEnvironment& c, RenderFeatureSet& features, float brightnessOffset, float fogLimit,
           uint64_t d, uint64_t now) {
    const bool gamma = features.Enabled(kGammaCorrectInputs);
    const std::array<float, 3> sun = Unpack(c.sunColour, gamma);
    if (On(features, kFeatureSunlightDirectLighting)) {
        Sunlight& s = features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting);
        Vec3f dir{-c.sunDirection[0], -c.sunDirection[1], -c.sunDirection[2]};
        const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // The record's direction is reversed and brought to length 1; a zero vector stays zero
        // instead of being divided by 0.
        dir = length > 0.0f ? Vec3f{dir.x / length, dir.y / length, dir.z / length} : Vec3f{0.0f, 0.0f, 0.0f};
        Ramp(s.params.direction, dir, d, now);
        Ramp(s.params.sunColour, Scaled(sun, c.sunIntensity), d, now);
        // Ambient light takes the sun's colour, not one of its own. An offset of 0.2 with an
        // intensity of 0.5 scales it by 0.6.
        Ramp(s.params.ambientColour, Scaled(sun, (1.0f + brightnessOffset) * c.ambientIntensity), d, now);
    }
    if (On(features, kFeatureSunlightShadows)) {
        SunlightShadows::FloatTransition& fade =
            features.HandlerAs<SunlightShadows>(kFeatureSunlightShadows).fade;
        if (d == 0) {
            fade.from = fade.to = c.shadowParameter;
            fade.startTime = fade.endTime = 0;
        } else {
            // The same steps as `Ramp`, written out for this transition type, with the current
            // value again sampled first.
            fade.from = fade.ValueAt(now);
            fade.startTime = now;
            fade.to = c.shadowParameter;
            fade.endTime = now + d;
        }
    }
    // The handler gets both forms: the raw colour as it stands in the record, and a ramped one
    // that follows the gamma setting.
    const std::array<float, 3> fogRaw = Unpack(c.fogColour, false);
    const std::array<float, 3> fog = Unpack(c.fogColour, gamma);
    const bool fogOn = On(features, kFeatureFogDistance);
    if (fogOn) {
        DistanceFog& f = features.HandlerAs<DistanceFog>(kFeatureFogDistance);
        std::copy(fogRaw.begin(), fogRaw.end(), f.rawColour);
        f.gammaInputs = gamma;
        // Halves the colour in `EvaluateFog`; the inscattering that follows the fog below uses the
        // same 0.5. Intensity, raw colour and gamma flag change at once, without a ramp.
        f.intensity = 0.5f;
        for (int i = 0; i < 3; ++i) Ramp(f.colour[i], fog[static_cast<size_t>(i)], d, now);
        Ramp(f.colour[3], 255.0f, d, now);
        // The negated test also catches NaN. With a limit of 5000, a distance of 8000 or 0 gives
        // 5000 and 3000 stays 3000.
        const float distance = c.fogDistance > fogLimit || !(c.fogDistance > 0.0f) ? fogLimit : c.fogDistance;
        // Uses the limited distance, so the near plane keeps its proportion to the far plane
        // really in use.
        Ramp(f.nearPlane, FogNear(c.fogStartFactor, distance), d, now);
        Ramp(f.farPlane, distance, d, now);
        Ramp(f.u, c.fogU, d, now);
        Ramp(f.power, c.fogPower, d, now);
        Ramp(f.r, c.fogR, d, now);
    }
    if (On(features, kFeatureLightScattering)) {
        SimpleScattering& s = features.HandlerAs<SimpleScattering>(kFeatureLightScattering);
        Vec3f in{c.inscattering[0], c.inscattering[1], c.inscattering[2]};
        // Compared within 0.002 per component. `Compose` writes this default into its copies, so
        // an override that leaves scattering on takes this path too.
        const float* def = kScatteringFogDefaults.inscattering;
        // The record's default inscattering follows the fog instead.
        if (std::fabs(in.x - def[0]) <= 0.002f && std::fabs(in.y - def[1]) <= 0.002f &&
            std::fabs(in.z - def[2]) <= 0.002f)
            in = fogOn ? Scaled(fog, 0.5f) : Vec3f{0.0f, 0.0f, 0.0f};
        Ramp(s.outscattering, {c.outscattering[0], c.outscattering[1], c.outscattering[2]}, d, now);
        Ramp(s.inscattering, in, d, now);
        Ramp(s.tint, {c.tint[0], c.tint[1], c.tint[2]}, d, now);
        for (int i = 0; i < 4; ++i) Ramp(s.parameters[i], c.scattering[i], d, now);
    }
}

// Returns true only when a record was applied. An early return on a null slot keeps
// `applyInstantly` for a later call; an empty slot applies nothing but still uses the flag up.
bool Update(EnvironmentState& state, RenderFeatureSet& features, const ZoneEnvironmentTable* table, float x,
            float z, int32_t level, float fogLimit, uint64_t now) {
    const SharedRef<ZoneEnvironment>* candidate = Select(table, x, z, level);
    if (candidate == nullptr) return false;
    bool applied = false;
    // Compares the table's record, not the composed one, which is a new object whenever an
    // override is in force. `reapply` sends the same record through again.
    if (*candidate && (candidate->Get() != state.lastSelected.Get() || state.reapply)) {
        state.lastSelected = *candidate;
        const SharedRef<ZoneEnvironment> c = Compose(*candidate, state.override);
        // The override's own duration counts only for a reapply; a plain change of record takes
        // the default time.
        uint64_t d = state.override != nullptr && state.reapply ? state.override->durationMs : kDefaultMs;
        // With no current record there is nothing to fade from, so the first one jumps. This must
        // be tested before `current` is set below.
        if (state.applyInstantly || !state.current) d = 0;
        state.refreshDelay = d;
        state.requestAll = d == 0;
        Apply(*c, features, state.brightnessOffset, fogLimit, d, now);
        state.skyboxRequest = c->skyboxModelId;
        state.current = c;
        state.reapply = false;
        applied = true;
    }
    state.applyInstantly = false;
    return applied;
}

// With near 500, far 1000, power 2 and `u` 1, the parameters begin 0.002, 1000, 0.25. Equal planes
// or a far plane of 0 give 0 in place of a division by zero. The data is filled even when there
// are no uniform buffers to upload to.
void EvaluateFog(DistanceFog& f, uint64_t now) {
    float colour[4];
    for (int i = 0; i < 4; ++i) colour[i] = f.colour[i].ValueAt(now) * f.intensity;
    const float near = f.nearPlane.ValueAt(now), far = f.farPlane.ValueAt(now);
    const float u = f.u.ValueAt(now), power = f.power.ValueAt(now), r = f.r.ValueAt(now);
    std::copy(colour, colour + 4, f.data.fogColour);
    f.data.fogParams[0] = far != near ? 1.0f / (far - near) : 0.0f;
    f.data.fogParams[1] = far;
    f.data.fogParams[2] = far != 0.0f ? std::pow(near / far, power) * u : 0.0f;
    f.data.fogParams[3] = r;
    if (UniformBufferBlock::UniformBuffers()) f.Upload();
}

// `background` is an output only while the fog is on, when it takes the fog colour after the
// intensity; otherwise it keeps the caller's values.
void Evaluate(RenderFeatureSet& features, float background[4], uint64_t now) {
    if (On(features, kFeatureSunlightDirectLighting))
        SunlightParams::CurrentDirectionAt(features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting), now);
    if (On(features, kFeatureFogDistance)) {
        DistanceFog& f = features.HandlerAs<DistanceFog>(kFeatureFogDistance);
        EvaluateFog(f, now);
        std::copy(f.data.fogColour, f.data.fogColour + 4, background);
    }
    if (On(features, kFeatureLightScattering)) {
        SimpleScattering& s = features.HandlerAs<SimpleScattering>(kFeatureLightScattering);
        const Vec3f colours[3] = {s.outscattering.ValueAt(now), s.inscattering.ValueAt(now),
                                  s.tint.ValueAt(now)};
        // Same order as `colours` and `fades`: the loop pairs the three by index.
        float* out[3] = {s.data.outscatteringAmount, s.data.inscatteringAmount, s.data.scatteringTintColour};
        for (int i = 0; i < 3; ++i) {
            out[i][0] = colours[i].x * s.fades[i];
            out[i][1] = colours[i].y * s.fades[i];
            out[i][2] = colours[i].z * s.fades[i];
        }
        // Only the first parameter is scaled: the 0.00001 that `Compose` sets becomes 0.01.
        s.data.scatteringParameters[0] = s.parameters[0].ValueAt(now) * 1000.0f;
        for (int i = 1; i < 4; ++i) s.data.scatteringParameters[i] = s.parameters[i].ValueAt(now);
        if (UniformBufferBlock::UniformBuffers()) s.Upload();
    }
}

}  // namespace kel::EnvironmentTransitions

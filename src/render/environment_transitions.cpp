/*
 * Turns the zone record under the viewer into timed ramps on the lighting, fog, scattering and
 * post settings, and works out most of their values for each frame. Update picks a record with
 * Select, merges the server's override into a copy with Compose, and has Apply aim every ramp at
 * the result. Evaluate then reads the ramps at the current time and fills the handlers' shader
 * data; it should run after Update so that a new record shows in the same frame. EnvironmentState
 * carries the selected record, the merged one and the pending flags between frames.
 */
#include "render/environment_transitions.h"

#include <algorithm>
#include <cmath>

#include "core/memory/shared_block.h"
#include "render/environment_capture_target.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/shader_inputs.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/post_effect_settings.h"

namespace kel::EnvironmentTransitions {
namespace {

// Tested with Enabled alone, unlike the features that go through On: it only decides how colours
// are unpacked and needs no handler.
constexpr int32_t kGammaCorrectInputs = 7;
constexpr int32_t kSquareUnits = 32768;
constexpr int32_t kZoneUnits = 512;

// HandlerAs is called only after this check, so a feature that is enabled but has no handler is
// skipped rather than dereferenced.
bool On(RenderFeatureSet& features, int bit) {
    return features.Enabled(bit) && features.handlers[bit] != nullptr;
}

// A duration of 0 sets both ends to the target and the times to 0, so the value holds at once.
// Otherwise the ramp starts from its value at now, which must be read before the times and the
// target are overwritten; a change in mid-ramp then causes no jump.
void Ramp(Vec3Transition& t, const Vec3f& to, uint64_t d, uint64_t now) {
    if (d == 0) {
        t.from = t.to = to;
        t.startTime = t.endTime = 0;
        return;
    }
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

void Ramp(SettingsRamp& t, float to, uint64_t d, uint64_t now) {
    if (d == 0) {
        t = SettingsRamp::Constant(to);
        return;
    }
    // The new ramp is built in full, including the old ramp's value at now, before it replaces t.
    t = SettingsRamp{now, t.At(now), now + d, to};
}

template <typename T>
void Put(const std::optional<T>& value, T& into) {
    // An absent value leaves the destination alone, so Compose's result keeps whatever was there,
    // be it the record's value or a built-in default.
    if (value) into = *value;
}

void Put3(const std::optional<std::array<float, 3>>& value, float* into) {
    if (value) std::copy(value->begin(), value->end(), into);
}

// The server sends ids as 16 bits; all ones stands for none.
int32_t WireId(int32_t value) {
    return value == 0xFFFF ? -1 : value;
}

Vec3f Scaled(const std::array<float, 3>& c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k};
}

}  // namespace

// Null means there is nothing to choose: no table, a position outside the square or a level out of
// range. A non-null result can still point to an empty reference, which Update tests separately.
// The pointer leads into the table itself and is good only while the table stays unchanged.
const SharedRef<ZoneEnvironment>* Select(const ZoneEnvironmentTable* table, float fx, float fz,
                                         int32_t level) {
    if (table == nullptr || (!table->single && table->levels.empty())) return nullptr;
    const auto x = static_cast<int32_t>(fx), z = static_cast<int32_t>(fz);
    const int32_t x0 = table->baseX * kSquareUnits, z0 = table->baseZ * kSquareUnits;
    // The square is half open: with a base of 0, x = 32767 is inside and x = 32768 belongs to the
    // next square.
    if (x < x0 || z < z0 || x >= x0 + kSquareUnits || z >= z0 + kSquareUnits) return nullptr;
    if (!table->hasZones) return &table->single;
    if (level < 0 || static_cast<size_t>(level) >= table->levels.size()) return nullptr;
    // Negative world coordinates wrap into the grid as the modulo has them.
    const int32_t column = ((x / kZoneUnits) / 8 % 8 + 8) % 8;
    // A cell is 8 zones of 512 units, 4096 in all, so 8 cells span the 32768 of a square. At x =
    // 10000, 10000 / 512 is 19, 19 / 8 is 2, and the column is 2.
    const int32_t row = ((z / kZoneUnits) / 8 % 8 + 8) % 8;
    // Row and column each run from 0 to 7, so the index reaches 63 and every level has to hold 64
    // entries.
    return &table->levels[static_cast<size_t>(level)][static_cast<size_t>(row * 8 + column)];
}

// Without an enabled override the record itself is returned, not a copy. With one, a copy is
// changed, because the record is shared with the table and must stay as loaded.
SharedRef<ZoneEnvironment> Compose(const SharedRef<ZoneEnvironment>& r, const ZoneOverride* o) {
    if (o == nullptr || !o->enabled || !r) return r;
    SharedRef<ZoneEnvironment> made = MakeShared<ZoneEnvironment>(*r);
    ZoneEnvironment& c = *made;
    // What the override can replace comes from the record; the rest from the
    // built-in defaults.
    const ScatteringFogDefaults& d = kScatteringFogDefaults;
    // Scattering, volumetric and post values start from built-in numbers whenever an override is
    // enabled, even if it carries none of those groups. Sun, fog, exposure, sky, environment
    // texture and lookups keep the record's values until replaced below.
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
    // The group flag gates its values: a sun colour that is present in the override has no effect
    // while sunGroup is false. Fog, exposure, sky and environment texture have no such gate.
    if (o->sunGroup) {
        Put(o->sunColour, c.sunColour);
        Put(o->ambientIntensity, c.ambientIntensity);
        Put(o->sunIntensity, c.sunIntensity);
        Put(o->carriedFloat, c.carriedFloat);
        Put3(o->sunDirection, c.sunDirection);
        Put(o->shadowParameter, c.shadowParameter);
    }
    Put(o->fogColour, c.fogColour);
    Put(o->fogStartFactor, c.fogStartFactor);
    Put(o->fogDistance, c.fogDistance);
    Put(o->fogU, c.fogU);
    Put(o->fogPower, c.fogPower);
    Put(o->fogR, c.fogR);
    if (o->scatteringGroup) {
        Put(o->scatteringEnabled, c.scatteringEnabled);
        for (size_t i = 0; i < 4; ++i) Put(o->scattering[i], c.scattering[i]);
        Put3(o->tint, c.tint);
        Put3(o->outscattering, c.outscattering);
        Put3(o->inscattering, c.inscattering);
        // Apply does not read scatteringEnabled, so switching scattering off has to be expressed
        // in the values: the first parameter and both scattering colours go to zero, while the
        // tint and the other parameters stay.
        if (c.scatteringEnabled == 0) {
            c.scattering[0] = 0.0f;
            std::fill(c.outscattering, c.outscattering + 3, 0.0f);
            std::fill(c.inscattering, c.inscattering + 3, 0.0f);
        }
    }
    if (o->volumetricGroup) {
        // Seven of the eight values can be overridden; the last keeps the 40 set above.
        for (size_t i = 0; i < 7; ++i) Put(o->volumetric[i], c.volumetric[i]);
        for (size_t i = 0; i < 2; ++i) Put3(o->volumetricColours[i], c.volumetricColours[i]);
    }
    if (o->postGroup) {
        Put(o->postFlag, c.postFlag);
        Put(o->postMode, c.postMode);
        for (size_t i = 0; i < 6; ++i)
            if (i != 3) Put(o->post[i], c.post[i]);
    }
    for (size_t i = 0; i < 3; ++i) Put(o->exposure[i], c.exposure[i]);
    if (o->skyboxModelId) {
        c.skyboxModelId = *o->skyboxModelId;
        // The definition and model copied from the record belong to its own sky id, so they are
        // dropped when the id is replaced.
        c.skyboxDefinition.Reset();
        c.skyboxModel.Reset();
    }
    Put(o->environmentTextureId, c.environmentTextureId);
    if (o->lookupGroup)
        for (size_t i = 0; i < 3; ++i) Put(o->lookups[i], c.lookups[i]);
    return made;
}

ZoneOverride OverrideFromWorldSettings(const EnvironmentOverride& w) {
    ZoneOverride o;
    o.enabled = w.anyValue;
    o.durationMs = static_cast<uint32_t>(w.finalValue);
    // A bit indexes present, ints and floats alike, and a scalar float is the first element of its
    // entry. Group numbers count from 1, hence the g - 1.
    auto has = [&](int bit) { return w.present[static_cast<size_t>(bit)] != 0; };
    auto integer = [&](int bit) { return w.ints[static_cast<size_t>(bit)]; };
    auto real = [&](int bit) { return w.floats[static_cast<size_t>(bit)][0]; };
    auto vector = [&](int bit) { return w.floats[static_cast<size_t>(bit)]; };
    auto group = [&](int g) { return w.groupPresent[static_cast<size_t>(g - 1)] != 0; };
    // Values in the order of the record's bits.
    o.sunGroup = group(1);
    if (has(0)) o.sunColour = static_cast<uint32_t>(integer(0));
    if (has(1)) o.ambientIntensity = real(1);
    if (has(2)) o.sunIntensity = real(2);
    if (has(3)) o.carriedFloat = real(3);
    if (has(4)) o.sunDirection = vector(4);
    if (has(5)) o.shadowParameter = real(5);
    if (has(6)) o.fogColour = static_cast<uint32_t>(integer(6));
    if (has(7)) o.fogStartFactor = integer(7);
    if (has(8)) o.fogDistance = real(8);
    if (has(9)) o.fogU = real(9);
    if (has(10)) o.fogPower = real(10);
    if (has(11)) o.fogR = real(11);
    for (int i = 0; i < 3; ++i)
        if (has(12 + i)) o.exposure[static_cast<size_t>(i)] = real(12 + i);
    if (has(15)) o.skyboxModelId = WireId(integer(15));
    if (has(16)) o.environmentTextureId = WireId(integer(16));
    o.lookupGroup = group(5);
    for (int i = 0; i < 3; ++i)
        if (has(17 + i))
            o.lookups[static_cast<size_t>(i)] =
                ZoneEnvironment::Lookup{WireId(integer(17 + i)), real(17 + i)};
    o.postGroup = group(6);
    if (has(20)) o.postFlag = static_cast<uint8_t>(integer(20));
    // As sent: what names no tone-mapping operator is the post step's to treat.
    if (has(21)) o.postMode = static_cast<uint32_t>(integer(21));
    // Slot 3 of the post values has no bit: bits 22 to 26 go to slots 0, 1, 2, 4 and 5. Compose
    // leaves out the same slot.
    const size_t postSlots[5] = {0, 1, 2, 4, 5};
    for (int i = 0; i < 5; ++i)
        if (has(22 + i)) o.post[postSlots[i]] = real(22 + i);
    o.scatteringGroup = group(7);
    if (has(27)) o.scatteringEnabled = static_cast<uint8_t>(integer(27));
    for (int i = 0; i < 4; ++i)
        if (has(28 + i)) o.scattering[static_cast<size_t>(i)] = real(28 + i);
    if (has(32)) o.tint = vector(32);
    if (has(33)) o.outscattering = vector(33);
    if (has(34)) o.inscattering = vector(34);
    o.volumetricGroup = group(8);
    for (int i = 0; i < 7; ++i)
        if (has(35 + i)) o.volumetric[static_cast<size_t>(i)] = real(35 + i);
    // Bit 42 carries an eighth volumetric value the record keeps as its own.
    if (has(43)) o.volumetricColours[0] = vector(43);
    if (has(44)) o.volumetricColours[1] = vector(44);
    return o;
}

float FogNear(int32_t k, float distance) {
    const auto scaled = static_cast<uint32_t>(4 * static_cast<int64_t>(k) + 1024);
    const float near = (1.0f - static_cast<float>(scaled) * 6.7367284e-5f) * (256.0f * distance);
    return std::max(0.0f, near) * 0.00390625f;
}

// Reads three channels from the top byte down and ignores the lowest byte. For 0xFF800000 that
// gives 1, about 0.502 and 0; with gamma the middle one becomes about 0.22.
std::array<float, 3> Unpack(uint32_t w, bool gamma) {
    std::array<float, 3> c{static_cast<float>((w >> 24) & 255) * 0.003921569f,
                           static_cast<float>((w >> 16) & 255) * 0.003921569f,
                           static_cast<float>((w >> 8) & 255) * 0.003921569f};
    if (gamma)
        for (float& v : c) v = std::pow(v, 2.2f);
    return c;
}

void ApplyPost(const ZoneEnvironment& c, PostEffectSettings& post, uint64_t d, uint64_t now) {
    // The record has six post values, so kExposureRampCount must not exceed that.
    for (int i = 0; i < kExposureRampCount; ++i) Ramp(post.exposureRamps[i], c.post[i], d, now);
    // The scene is drawn display-ready, so whether tone mapping runs stays the
    // renderer's choice; the record picks the operator and the adaptation.
    post.adaptationOn = c.postFlag;
    // A mode past the five operators (the server's or a square file's) gives
    // the HDR program no operator to compile with and the view would go
    // black: it draws with the default record's operator 3.
    post.hdr.toneMapOperator = c.postMode <= kLastToneMapOperator ? static_cast<int32_t>(c.postMode) : 3;
    float exposure[3] = {c.exposure[0], c.exposure[1], c.exposure[2]};
    // When the second value is below 0.5 the third is raised to at least 1.1: 0.4 and 1.0 become
    // 0.4 and 1.1, while 0.6 and 1.0 stay. Only the local copy changes, not the record.
    if (exposure[1] < 0.5f && exposure[2] < 1.1f) exposure[2] = 1.1f;
    Ramp(post.hdr.brightnessThresholdRamp, exposure[0], d, now);
    Ramp(post.hdr.reservedRampedRamp, exposure[1], d, now);
    Ramp(post.hdr.bloomScaleRamp, exposure[2], d, now);

    RemapSlot list[3];
    for (int i = 0; i < 3; ++i) list[i] = {c.lookups[size_t(i)].id, c.lookups[size_t(i)].weight};
    HdrSettings& h = post.hdr;
    // The lookups change as a set of three with one shared window rather than one ramp each.
    // Without a duration, the current and the target list are both written and the window is
    // closed.
    if (d == 0) {
        for (int i = 0; i < 3; ++i) h.transitionTo[i] = h.remaps[i] = list[i];
        h.transitionStart = h.transitionEnd = 0;
        return;
    }
    bool same = true;
    for (int i = 0; i < 3; ++i)
        same = same && h.remaps[i].id == list[i].id && h.remaps[i].weight == list[i].weight;
    // Reapplying a record with the same lookups must not open a new window, so nothing is touched
    // if all ids and weights match.
    if (same) return;
    auto isDefault = [](const RemapSlot(&slots)[3]) {
        for (const RemapSlot& r : slots)
            if (r.id != -1 || r.weight != 0.0f) return false;
        return true;
    };
    for (int i = 0; i < 3; ++i) {
        h.transitionFrom[i] = h.remaps[i];
        h.transitionTo[i] = list[i];
    }
    h.transitionStart = now;
    h.transitionEnd = now + d;
    // A list counts as empty when all three slots have id -1 and weight 0; a single slot that
    // differs is enough to make it count.
    h.fromEmpty = isDefault(h.transitionFrom);
    h.toEmpty = isDefault(h.transitionTo);
}

// Each handler is updated only if its feature is on at this moment. One that is switched on later
// keeps its old values until the next Apply.
void Apply(const ZoneEnvironment& c, RenderFeatureSet& features, PostEffectSettings* post,
           float brightnessOffset, float fogLimit, uint64_t d, uint64_t now) {
    const bool gamma = features.Enabled(kGammaCorrectInputs);
    const std::array<float, 3> sun = Unpack(c.sunColour, gamma);
    if (On(features, kFeatureSunlightDirectLighting)) {
        Sunlight& s = features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting);
        Vec3f dir{-c.sunDirection[0], -c.sunDirection[1], -c.sunDirection[2]};
        const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // The record's direction is negated and brought to unit length. A zero vector stays zero,
        // as dividing by its length would give NaN.
        dir = length > 0.0f ? Vec3f{dir.x / length, dir.y / length, dir.z / length} : Vec3f{0.0f, 0.0f, 0.0f};
        Ramp(s.params.direction, dir, d, now);
        Ramp(s.params.sunColour, Scaled(sun, c.sunIntensity), d, now);
        // Ambient light takes its hue from the sun colour. An offset of 0.2 with an ambient
        // intensity of 0.5 scales that colour by 0.6.
        Ramp(s.params.ambientColour, Scaled(sun, (1.0f + brightnessOffset) * c.ambientIntensity), d, now);
    }
    if (On(features, kFeatureSunlightShadows)) {
        SunlightShadows::FloatTransition& fade =
            features.HandlerAs<SunlightShadows>(kFeatureSunlightShadows).fade;
        if (d == 0) {
            fade.from = fade.to = c.shadowParameter;
            fade.startTime = fade.endTime = 0;
        } else {
            fade.from = fade.ValueAt(now);
            fade.startTime = now;
            fade.to = c.shadowParameter;
            fade.endTime = now + d;
        }
    }
    const std::array<float, 3> fogRaw = Unpack(c.fogColour, false);
    const std::array<float, 3> fog = Unpack(c.fogColour, gamma);
    const bool fogOn = On(features, kFeatureFogDistance);
    if (fogOn) {
        DistanceFog& f = features.HandlerAs<DistanceFog>(kFeatureFogDistance);
        std::copy(fogRaw.begin(), fogRaw.end(), f.rawColour);
        f.gammaInputs = gamma;
        f.intensity = 0.5f;
        for (int i = 0; i < 3; ++i) Ramp(f.colour[i], fog[static_cast<size_t>(i)], d, now);
        Ramp(f.colour[3], 255.0f, d, now);
        // The fog distance is kept above zero and within the limit. With a limit of 1000, 600
        // stays, while 1500, 0 and a negative value become 1000; written as a negated comparison,
        // the test catches NaN too. The near plane is worked out from this result, not from the
        // record's distance.
        const float distance = c.fogDistance > fogLimit || !(c.fogDistance > 0.0f) ? fogLimit : c.fogDistance;
        Ramp(f.nearPlane, FogNear(c.fogStartFactor, distance), d, now);
        Ramp(f.farPlane, distance, d, now);
        Ramp(f.u, c.fogU, d, now);
        Ramp(f.power, c.fogPower, d, now);
        Ramp(f.r, c.fogR, d, now);
    }
    if (On(features, kFeatureLightScattering)) {
        SimpleScattering& s = features.HandlerAs<SimpleScattering>(kFeatureLightScattering);
        // An inscattering within 0.002 of the default on all three axes is replaced by half the
        // fog colour, or by black when the fog handler is off. The fog colour used is the
        // gamma-treated one.
        Vec3f in{c.inscattering[0], c.inscattering[1], c.inscattering[2]};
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
    if (On(features, kFeatureVolumetricScattering)) {
        VolumetricFogEffect& v = features.HandlerAs<VolumetricFogEffect>(kFeatureVolumetricScattering);
        for (int i = 0; i < 8; ++i) Ramp(v.parameters[i], c.volumetric[i], d, now);
        const float* lit = c.volumetricColours[0];
        const float* unlit = c.volumetricColours[1];
        Ramp(v.litColour, {lit[0], lit[1], lit[2]}, d, now);
        Ramp(v.unlitColour, {unlit[0], unlit[1], unlit[2]}, d, now);
    }
    if (post != nullptr) ApplyPost(c, *post, d, now);
}

// Returns true only when a record was applied in this call. The caller relies on that to refresh
// the sky, the captures and the host's current record.
bool Update(EnvironmentState& state, RenderFeatureSet& features, PostEffectSettings* post,
            const ZoneEnvironmentTable* table, float x, float z, int32_t level, float fogLimit,
            uint64_t now) {
    const SharedRef<ZoneEnvironment>* candidate = Select(table, x, z, level);
    if (candidate == nullptr) return false;
    bool applied = false;
    // Compares the table's record, not the composed one: Compose makes a new object each time an
    // override is enabled, so comparing that would restart every ramp on every frame.
    if (*candidate && (candidate->Get() != state.lastSelected.Get() || state.reapply)) {
        state.lastSelected = *candidate;
        const SharedRef<ZoneEnvironment> c = Compose(*candidate, state.override);
        // The override's own duration counts only when a reapply is pending; walking into another
        // zone takes kDefaultMs. The first record ever, or applyInstantly, forces 0, and that in
        // turn sets requestAll.
        uint64_t d = state.override != nullptr && state.reapply ? state.override->durationMs : kDefaultMs;
        if (state.applyInstantly || !state.current) d = 0;
        state.refreshDelay = d;
        state.requestAll = d == 0;
        Apply(*c, features, post, state.brightnessOffset, fogLimit, d, now);
        state.skyboxRequest = c->skyboxModelId;
        state.current = c;
        state.reapply = false;
        applied = true;
    }
    // Cleared even if no record was applied above, but not when Select found nothing: that return
    // comes earlier and leaves the request standing.
    state.applyInstantly = false;
    return applied;
}

void EvaluateFog(DistanceFog& f, uint64_t now) {
    float colour[4];
    for (int i = 0; i < 4; ++i) colour[i] = f.colour[i].ValueAt(now) * f.intensity;
    const float near = f.nearPlane.ValueAt(now), far = f.farPlane.ValueAt(now);
    const float u = f.u.ValueAt(now), power = f.power.ValueAt(now), r = f.r.ValueAt(now);
    std::copy(colour, colour + 4, f.data.fogColour);
    // Both divisions are guarded: equal planes give 0 instead of an infinite scale, and a far
    // plane of 0 gives 0 in the third slot. With near 500, far 1000, power 2 and u 1, the third
    // slot is 0.25.
    f.data.fogParams[0] = far != near ? 1.0f / (far - near) : 0.0f;
    f.data.fogParams[1] = far;
    f.data.fogParams[2] = far != 0.0f ? std::pow(near / far, power) * u : 0.0f;
    f.data.fogParams[3] = r;
    if (UniformBufferBlock::UniformBuffers()) f.Upload();
}

void Evaluate(RenderFeatureSet& features, float background[4], uint64_t now) {
    if (On(features, kFeatureSunlightDirectLighting))
        SunlightParams::CurrentDirectionAt(features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting), now);
    if (On(features, kFeatureFogDistance)) {
        DistanceFog& f = features.HandlerAs<DistanceFog>(kFeatureFogDistance);
        EvaluateFog(f, now);
        // Has to follow EvaluateFog, which writes the colour, already multiplied by the intensity.
        // With the fog handler off, the caller's background is left as it was.
        std::copy(f.data.fogColour, f.data.fogColour + 4, background);
    }
    if (On(features, kFeatureLightScattering)) {
        SimpleScattering& s = features.HandlerAs<SimpleScattering>(kFeatureLightScattering);
        const Vec3f colours[3] = {s.outscattering.ValueAt(now), s.inscattering.ValueAt(now),
                                  s.tint.ValueAt(now)};
        // The sources, these destinations and the fades share one index, so outscattering,
        // inscattering and tint must keep the same order in all three.
        float* out[3] = {s.data.outscatteringAmount, s.data.inscatteringAmount, s.data.scatteringTintColour};
        for (int i = 0; i < 3; ++i) {
            out[i][0] = colours[i].x * s.fades[i];
            out[i][1] = colours[i].y * s.fades[i];
            out[i][2] = colours[i].z * s.fades[i];
        }
        // Only the first parameter is scaled by 1000: the built-in 0.00001 reaches the shader data
        // as 0.01. The other three are passed on as they are.
        s.data.scatteringParameters[0] = s.parameters[0].ValueAt(now) * 1000.0f;
        for (int i = 1; i < 4; ++i) s.data.scatteringParameters[i] = s.parameters[i].ValueAt(now);
        if (UniformBufferBlock::UniformBuffers()) s.Upload();
    }
}

}  // namespace kel::EnvironmentTransitions

// The environment under the viewer: picking the zone record a square carries
// for the viewer's place and level, composing the record in force with a
// script's override, pushing its values into the feature handlers as timed
// ramps, and the per-frame evaluation of the sun, fog and scattering blocks
// from those ramps. All times are frame-clock milliseconds, so a run at a
// fixed clock repeats. Main render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/memory/shared_ref.h"
#include "render/zone_environment.h"

namespace kel {

class RenderFeatureSet;
class DistanceFog;
struct EnvironmentOverride;
struct PostEffectSettings;
class VolumetricFogEffect;

// The environment records of one map square: one for the whole square, or
// 8 x 8 zones for each level.
struct ZoneEnvironmentTable {
    int32_t baseX = 0, baseZ = 0;  // in squares
    bool hasZones = false;
    SharedRef<ZoneEnvironment> single;
    // levels[l][row * 8 + column]
    std::vector<std::array<SharedRef<ZoneEnvironment>, 64>> levels;
};

// The server's replacement of parts of the record; each value counts only
// when it is present, and in a group with a group flag only when that is set.
struct ZoneOverride {
    bool enabled = false;
    uint32_t durationMs = 0;
    bool sunGroup = false;
    std::optional<uint32_t> sunColour;
    std::optional<float> ambientIntensity, sunIntensity, carriedFloat, shadowParameter;
    std::optional<std::array<float, 3>> sunDirection;
    std::optional<uint32_t> fogColour;
    std::optional<int32_t> fogStartFactor;
    std::optional<float> fogDistance, fogU, fogPower, fogR;
    bool scatteringGroup = false;
    std::optional<uint8_t> scatteringEnabled;
    std::array<std::optional<float>, 4> scattering;
    std::optional<std::array<float, 3>> tint, outscattering, inscattering;
    bool volumetricGroup = false;
    // Parameters 1 to 7; the eighth is not the server's to change.
    std::array<std::optional<float>, 7> volumetric;
    std::array<std::optional<std::array<float, 3>>, 2> volumetricColours;
    bool postGroup = false;
    std::optional<uint8_t> postFlag;
    std::optional<uint32_t> postMode;
    // Post parameters 1 to 6; the fourth is never sent.
    std::array<std::optional<float>, 6> post;
    std::array<std::optional<float>, 3> exposure;
    std::optional<int32_t> skyboxModelId;
    std::optional<int32_t> environmentTextureId;
    bool lookupGroup = false;
    std::array<std::optional<ZoneEnvironment::Lookup>, 3> lookups;
};

struct EnvironmentState {
    SharedRef<ZoneEnvironment> lastSelected;
    SharedRef<ZoneEnvironment> current;
    bool applyInstantly = true;
    float brightnessOffset = 0.0f;
    const ZoneOverride* override = nullptr;
    bool reapply = false;
    // What the last application asked of the captures: a refresh delay (ms),
    // or every square at once when the delay is 0.
    uint64_t refreshDelay = 0;
    bool requestAll = false;
    int32_t skyboxRequest = -1;
};

namespace EnvironmentTransitions {

constexpr uint64_t kDefaultMs = 5000;
// Post modes 0 to 4 are the tone-mapping operators.
constexpr uint32_t kLastToneMapOperator = 4;

// The zone record at world (x, z) on `level`: null outside the table's
// square or without records.
const SharedRef<ZoneEnvironment>* Select(const ZoneEnvironmentTable* table, float x, float z, int32_t level);
// The server's world settings record read as an override of the record in
// force: any value sent enables it, and the final value is its duration.
ZoneOverride OverrideFromWorldSettings(const EnvironmentOverride& settings);

// The record in force for candidate r under the state's override.
SharedRef<ZoneEnvironment> Compose(const SharedRef<ZoneEnvironment>& r, const ZoneOverride* override);
// Selection and, when the record changed or a re-apply is asked, application.
// True when a record was applied.
bool Update(EnvironmentState& state, RenderFeatureSet& features, PostEffectSettings* post,
            const ZoneEnvironmentTable* table, float x, float z, int32_t level, float fogLimit, uint64_t now);
// Pushes the record's values into the enabled handlers and the post
// settings in force (when given) over d ms.
void Apply(const ZoneEnvironment& c, RenderFeatureSet& features, PostEffectSettings* post,
           float brightnessOffset, float fogLimit, uint64_t d, uint64_t now);
// The post settings' part: the six exposure ramps, the adaptation switch and
// the tone-map operator, the three HDR ramps and the colour-remap lists.
void ApplyPost(const ZoneEnvironment& c, PostEffectSettings& post, uint64_t d, uint64_t now);
// The fog's near plane from the start factor and the distance.
float FogNear(int32_t startFactor, float distance);
// (red, green, blue) of a 0xRRGGBBxx word, raised to 2.2 with gamma inputs.
std::array<float, 3> Unpack(uint32_t word, bool gamma);
// The per-frame evaluation: sun, then fog (its colour into `background`),
// then scattering.
void Evaluate(RenderFeatureSet& features, float background[4], uint64_t now);
void EvaluateFog(DistanceFog& fog, uint64_t now);

}  // namespace EnvironmentTransitions

}  // namespace kel

// The feature handlers that are not uniform blocks: debug uniforms, a fixed
// projection, and the bindings that keep a texture on a unit of the renderer's
// texture-unit pool (used as unit u + 1) and set its sampler and parameters.
// A binding handler whose texture is not there yet binds nothing.
// Render thread only.
#pragma once

#include <cstdint>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/gpu_buffer.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_context.h"
#include "render/environment_cube_blend.h"
#include "render/uniform_block.h"
#include "render/view_uniform_blocks.h"
#include "shader/volumetric_scattering_effect.h"

namespace kel {

class RenderFeatureSet;
class RenderTarget;
class RenderTargetPool;

// Bit 9.
class DebugEmissiveEffect final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    bool Create() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
};

// Bit 14.
class DebugTexelDensityEffect final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    bool Create() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
};

// Bit 66: "uProjectionMatrix" from the handler's own matrix.
class ScreenProjectionOverride final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    bool Create() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;

    Matrix4 projection = Matrix4::Identity;
};

// Bit 26.
class ShadowBufferBinding final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    bool Update() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void Destroy() override;

    int32_t unit = -1;
    BoundTexture shadowBuffer{0, 0x0DE1};
};

// Bit 38.
class CausticsEffect final : public FeatureHandler {
public:
    CausticsEffect(Renderer* owner, TextureUnitPool* unitPool, RenderTargetPool* targets);
    // Image load/store and shader tier 3.
    bool CanEnable() override;
    bool Update() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void Destroy() override;
    // Any level makes the three caustics targets again at (1024, 2048); -1
    // gives them back to the pool.
    void SetQuality(int32_t level) override;
    // The integer and float maps (size squared) and the compute target
    // (compute squared) from the pool; true when all three exist. The lit
    // surfaces read the float map from then on.
    bool CreateTargets(int32_t size, int32_t compute);
    void ReleaseTargets();
    bool HasTargets() const;
    // What "uCausticsMap" is: the ray counts while the water's caustics runs
    // write and read them, the light they make for the lit surfaces after.
    void UseCountMap();
    void UseLightMap();
    // The plane, view, sizes and fades, without the map.
    void SetUniforms(ShaderProgram& program) const;
    // The view the runs draw the water from, and the water's height there.
    void SetView(const ViewProjection& view, float waterHeight);

    RenderTargetPool* targetPool;
    SharedRef<RenderTarget> integerTarget;
    SharedRef<RenderTarget> floatTarget;
    SharedRef<RenderTarget> computeTarget;
    int32_t unit = -1;
    BoundTexture causticsMap{0, 0x0DE1};
    float planeHeight = 0.0f;
    Matrix4 viewProjection = Matrix4::Identity;
    ViewProjection camera{};
    Frustum frustum;
    // Sizes of the map and of the compute resolution.
    int32_t sizes[2] = {1024, 2048};
};

// Bit 44. Its programs and dither texture are made at the first enable and
// on a new context; the main colour pass draws the fog with them into its
// targets, which live here across frames.
class VolumetricFogEffect final : public FeatureHandler {
public:
    // The 4 x 4 ordered dither, row by row, sent as "uVolumetricDitherMat".
    static constexpr float kDitherMatrix[16] = {0.0f,    0.5f,    0.125f,  0.625f,  0.75f,   0.25f,
                                                0.875f,  0.375f,  0.1875f, 0.6875f, 0.0625f, 0.5625f,
                                                0.9375f, 0.4375f, 0.8125f, 0.3125f};

    VolumetricFogEffect(Renderer* owner, TextureUnitPool* unitPool, RenderTargetPool* targets);
    // Memory tier above 0, depth textures, shader tier 3.
    bool CanEnable() override;
    // The dither texture and the four programs; true when all exist.
    bool Update() override;
    bool Create() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    // Programs, texture and targets all go.
    void Destroy() override;
    // Gives the four programs back; any level but -1 builds them again.
    void SetQuality(int32_t level) override;
    void SetSampleCount(int32_t samples) override { sampleCount = samples; }

    // What the shaders get at `now`: the scattering values from the first
    // five ramps, the two Mie factors, the blur's depth fall-off and the
    // two fog colours times their intensities.
    struct Values {
        float scattering[5];
        float mieG, mieGSky, depthFalloff;
        float lit[3], unlit[3];
    };
    Values ValuesAt(uint64_t now) const;
    // The fog is skipped while the sun or its shadows are off, the first
    // ramp is 0, or the second and third both are.
    bool IsOff(const RenderFeatureSet& features, uint64_t now) const;
    // All four programs and the dither texture are there.
    bool HasPrograms() const { return programs.HasResources(); }
    // Half resolution marches into the half-size targets and composites; full
    // resolution marches straight over the scene, so only the half-size
    // march writes the bare terms. Built programs follow at once.
    void SetHalfResolution(bool on);
    // The half-size targets back to the pool.
    void ReleaseHalfResolutionTargets();
    void ReleaseTargets();

    RenderTargetPool* targetPool;
    // The environment moves these: five scattering values, the Mie factor,
    // the sky's Mie factor and the depth fall-off.
    FloatTween parameters[8] = {FloatTween::Holding(1.0f), FloatTween::Holding(1.0f),
                                FloatTween::Holding(1.0f), FloatTween::Holding(1.0f),
                                FloatTween::Holding(1.0f), FloatTween::Holding(0.8f),
                                FloatTween::Holding(0.8f), FloatTween::Holding(40.0f)};
    Vec3Transition litColour;
    Vec3Transition unlitColour;
    float litIntensity = 1.0f;
    float unlitIntensity = 1.0f;
    int32_t sampleCount = 8;
    bool halfResolution = true;
    bool bilateralBlur = true;
    // Whether "ResolvedRT" was multisampled when the programs were last fitted to it.
    bool multisampled = false;
    VolumetricScatteringEffect programs;
    SharedRef<RenderTarget> resolved;
    SharedRef<RenderTarget> halfResDepth;
    SharedRef<RenderTarget> halfResVolumetrics[2];
    // The frame's view, kept by the main colour pass before it marches.
    Matrix4 viewMatrix = Matrix4::Identity;
    Matrix4 inverseViewProjection = Matrix4::Identity;
    // (n f, n - f, f, 1 / f) of the view depths of the near and far planes.
    float zBufferParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Vec3f cameraPosition{0.0f, 0.0f, 0.0f};
};

// Bit 45.
class EnvironmentMapBinding final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    bool Update() override;
    // The 320-byte vertex buffer of the cube geometry.
    bool Create() override;
    void Destroy() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;

    int32_t unit = -1;
    GpuBuffer vertexBuffer;
    // "aPos", "aTexCoord"; set by `Create`.
    const VertexLayout* layout = nullptr;
    // What the shaders sample; the scene's environment update steps it.
    EnvironmentCubeBlend blend;
    float parameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// An empty bounding box: minimum at the largest float, maximum at its negative.
struct ReflectionBounds {
    float minimum[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float maximum[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
};

// Bit 86.
class ReflectionBinding final : public FeatureHandler {
public:
    ReflectionBinding(Renderer* owner, TextureUnitPool* unitPool, RenderTargetPool* targets);
    bool Update() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void Destroy() override;
    // Gives the "ReflectionMap" target back and, for a level of 0 or more on
    // shader tier 3, takes one of 512, 1024 or 2048 square; -1 leaves none.
    void SetQuality(int32_t level) override;

    // The side of the square target a quality level asks for; 0 for none.
    static uint32_t SizeForLevel(int32_t level);

    RenderTargetPool* targetPool;
    int32_t unit = -1;
    BoundTexture reflectionMap{0, 0x0DE1};
    // Whole until a jump of the water height fades it: the water takes the
    // environment map in only while this is below 1.
    float contribution = 1.0f;
    ReflectionBounds bounds;
    // The target the reflection sub-view draws into, its size and value.
    SharedRef<RenderTarget> target;
    uint32_t width = 0, height = 0;
    int32_t value = 0;
    // The mirrored camera, its copy against the main projection, and the
    // frustum the sub-view gathers with; the water set-up fills them.
    ViewProjection cameras[2]{};
    Frustum frustum;
};

// Bit 87.
class RefractionBinding final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    // Shader tier 3, depth textures, texture arrays.
    bool CanEnable() override;
    // Roles 0 and 1; true only when both were granted.
    bool Update() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void Destroy() override;

    // Keeps "RefractionRT" and gives its textures their samplers; a null
    // target leaves nothing bound.
    void Keep(SharedRef<RenderTarget> taken, RenderTargetPool* pool);
    // Gives the target back to the pool it came from.
    void ReleaseTarget();

    int32_t colourUnit = -1;
    int32_t depthUnit = -1;
    BoundTexture colour{0, 0x0DE1};
    BoundTexture depth{0, 0x0DE1};
    // From screen texture coordinates of the view to the copy's (xy); the
    // copy's size (zw).
    float lookupScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SharedRef<RenderTarget> target;
    RenderTargetPool* targetPool = nullptr;
    // What the water is told as "uWaterFeatureFlags": x and y 0 while the
    // water draws into the refraction map itself, so that it reads neither
    // map there.
    float waterFeatureFlags[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Bit 89.
class SsaoBinding final : public FeatureHandler {
public:
    using FeatureHandler::FeatureHandler;
    // Shader tier 3, GL 3 or later, depth and float textures, float colour targets.
    bool CanEnable() override;
    bool Update() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void Destroy() override;

    int32_t unit = -1;
    BoundTexture ssaoMap{0, 0x0DE1};
};

// Not in the feature set: each map square's terrain makes one and binds it
// for its own draws.
class PointLightBinding final : public FeatureHandler {
public:
    // Acquires role 6.
    PointLightBinding(Renderer* owner, TextureUnitPool* unitPool);
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void Destroy() override;

    // True when the map is there and names at least one light.
    bool HasLights() const { return indicesMap.name != 0 && lightDataCount > 0; }
    // Narrows the bound clamp limits to a model's tile footprint (min x, min z,
    // max x, max z) within the object's own limits; a footprint with no area
    // (never set) keeps the own limits. The light limit, kept at 0 or more,
    // is the level whose lights the model takes.
    void SetRange(const float footprint[4], int32_t limit);

    int32_t unit = -1;
    BoundTexture indicesMap{0, 0x0DE1};
    // Set for programs not lit by point lights: only the map is bound.
    bool unlit = false;
    float level = 0.0f;
    float clampLimits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The square's limits, which SetRange narrows from.
    float ownLimits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The level a model asked for lights of.
    int32_t lightLimit = 0;
    const float* lightData = nullptr;
    int32_t lightDataCount = 0;
};

// Builds the renderer's feature set in place: a handler for every bit, the
// 17 handled bits marked.
struct ViewEffects {
    ViewEffects(RenderFeatureSet& set, Renderer* renderer, TextureUnitPool* units, RenderTargetPool* targets);
};

}  // namespace kel

// The seven uniform blocks almost every scene program reads: camera
// transforms, sun light, sun shadows, simple scattering, distance fog, clip
// plane and viewport lookup scale. Each data struct is the block's std140
// layout byte for byte (a vec3 takes 12 bytes at a 16-byte boundary); the code
// that knows a block's values writes them and uploads, right before the passes
// that read them. Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/math/matrix4.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"
#include "render/uniform_block.h"
#include "render/viewport.h"

namespace kel {

// A vec3 moving from `from` to `to` between two frame-clock times (ms).
struct Vec3Transition {
    uint64_t startTime = 0;
    Vec3f from{0.0f, 0.0f, 0.0f};
    uint64_t endTime = 0;
    Vec3f to{0.0f, 0.0f, 0.0f};

    // to at or after the end, from before the start, linear between (the
    // fraction in double precision).
    Vec3f ValueAt(uint64_t t) const;
};

// "ViewTransforms", feature 65, binding point 0, 224 bytes.
struct ViewTransformsData {
    // uCameraPosition (and 4 bytes of padding), uViewMatrix, uProjectionMatrix, uViewProjMatrix.
    ViewProjection transforms;
    // uZBufferParams: (n * f, n - f, f, 0).
    float zBufferParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ViewTransformsData) == 224);
static_assert(offsetof(ViewTransformsData, zBufferParams) == 208);

// "Sunlight", feature 27, binding point 4, 48 bytes.
struct SunlightData {
    float invSunDirection[3] = {0.0f, 0.0f, 0.0f};
    float pad0 = 0.0f;
    float ambientColour[3] = {0.0f, 0.0f, 0.0f};
    float pad1 = 1.0f;
    float sunColour[3] = {0.0f, 0.0f, 0.0f};
    float dummy = 1.0f;  // uDummy
};
static_assert(sizeof(SunlightData) == 48);

// "SunlightShadows", feature 28, binding point 2, 656 bytes, four cascades.
struct alignas(16) SunlightShadowsData {
    float cascadeFrustumViewDepths[4] = {};
    float mappingParams[4] = {};
    float sunlightFadeAttenParams[4] = {};
    float sunlightProjTexMatScale[4][4] = {};
    float sunlightProjTexMatOffset[4][4] = {};
    Matrix4 sunlightViewProjTexMatrix[4] = {};
    float cascadeWorldBoundingSpheres[4][4] = {};
    float cascadeMinAtlasExtents[4][4] = {};
    float cascadeMaxAtlasExtents[4][4] = {};
    float cascadeSplitSelectionFlags[4] = {};
    float sunlightShadowsDummy[3] = {};
    float lowShadowQualityDepth = 0.0f;
};
static_assert(sizeof(SunlightShadowsData) == 656);
static_assert(offsetof(SunlightShadowsData, sunlightViewProjTexMatrix) == 176);
static_assert(offsetof(SunlightShadowsData, cascadeWorldBoundingSpheres) == 432);
static_assert(offsetof(SunlightShadowsData, lowShadowQualityDepth) == 652);

// "SunlightViewTransform", held by the shadow handler, binding point 6.
struct SunlightViewTransformData {
    Matrix4 sunlightViewMatrix = Matrix4::Identity;
};
static_assert(sizeof(SunlightViewTransformData) == 64);

// "SimpleScattering", feature 42, binding point 3, 64 bytes.
struct SimpleScatteringData {
    float outscatteringAmount[3] = {0.3f, 0.3f, 0.3f};
    float pad0 = 0.0f;
    float inscatteringAmount[3] = {0.3f, 0.3f, 0.5f};
    float pad1 = 0.0f;
    float scatteringTintColour[3] = {0.6f, 0.6f, 0.6f};
    float pad2 = 0.0f;
    float scatteringParameters[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
};
static_assert(sizeof(SimpleScatteringData) == 64);

// "DistanceFog", feature 47, binding point 8, 32 bytes; zero until evaluated.
struct DistanceFogData {
    float fogColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fogParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(DistanceFogData) == 32);

// "ClipPlane", feature 72, binding point 9: the plane's a, b, c, d.
struct ClipPlaneData {
    float clipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ClipPlaneData) == 16);

// "ViewportLookupScale", feature 85, binding point 5: (1/w, 1/h, w, h).
struct ViewportLookupScaleData {
    float viewportLookupScale[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ViewportLookupScaleData) == 16);

// Binding points.
constexpr uint32_t kViewTransformsBinding = 0;
constexpr uint32_t kSunlightShadowsBinding = 2;
constexpr uint32_t kSimpleScatteringBinding = 3;
constexpr uint32_t kSunlightBinding = 4;
constexpr uint32_t kViewportLookupScaleBinding = 5;
constexpr uint32_t kSunlightViewTransformBinding = 6;
constexpr uint32_t kDistanceFogBinding = 8;
constexpr uint32_t kClipPlaneBinding = 9;

class ViewTransforms final : public UniformBufferBlock {
public:
    ViewTransforms(Renderer* owner, TextureUnitPool* unitPool);
    // Stores the view's record and the depth parameters its projection
    // implies, then uploads.
    void Set(const ViewProjection& view);
    // (n * f, n - f, f, 0) for the view depths n, f that `projection` maps to
    // clip depth -1 and +1.
    static void ZBufferParams(const Matrix4& projection, float out[4]);

    ViewTransformsData data;

protected:
    void SetPlainUniforms(ShaderProgram& program) override;
    // The 4 bytes after the eye are uploaded as zero, whatever a copy of a
    // view record left there, so that equal views compare equal.
    void PrepareUpload() override;
};

class Sunlight;

// The sun's four transitions: direction, sun colour, a third colour the block
// does not carry, ambient colour (the light settings' order).
struct SunlightParams {
    Vec3Transition direction;
    Vec3Transition sunColour;
    Vec3Transition thirdColour;
    Vec3Transition ambientColour;

    // Copies the light settings' transitions, then `CurrentDirection`.
    static void Init(Sunlight& sunlight, const SunlightParams& settings);
    // The block at the frame clock's time, uploaded.
    static void CurrentDirection(Sunlight& sunlight);
    static void CurrentDirectionAt(Sunlight& sunlight, uint64_t nowMs);
    // The direction at t: slerped between the end points.
    static Vec3f DirectionAt(const Vec3Transition& direction, uint64_t t);
};

// Holds the sun still at an offscreen draw's own light and gives the sun back
// on leaving exactly as it was found: its transitions and the block computed
// when the world last asked, not the block at the clock's present time.
class SunlightOverride {
public:
    // `sun` may be null; the three still values are the direction towards
    // which the light falls, the sun colour and the third colour; the ambient
    // colour is held at its value now unless `ambient` is given.
    SunlightOverride(Sunlight* sun, Vec3f direction, Vec3f sunColour, Vec3f thirdColour,
                     const Vec3f* ambient = nullptr);
    ~SunlightOverride();
    SunlightOverride(const SunlightOverride&) = delete;
    SunlightOverride& operator=(const SunlightOverride&) = delete;

private:
    Sunlight* sun_;
    SunlightParams params_;
    SunlightData data_;
};

class Sunlight final : public UniformBufferBlock {
public:
    Sunlight(Renderer* owner, TextureUnitPool* unitPool);
    // Creates the buffer and holds the three transitions still at their
    // value at time 0.
    bool Update() override;

    SunlightParams params;
    SunlightData data;

protected:
    void SetPlainUniforms(ShaderProgram& program) override;
};

class RenderPass;
class ShadowAtlas;
struct ShadowSettings;

class SunlightShadows final : public UniformBufferBlock {
public:
    SunlightShadows(Renderer* owner, TextureUnitPool* unitPool);
    ~SunlightShadows() override;
    // Shader tier 3.
    bool CanEnable() override;
    // Texture roles 4 and 5, then the 656-byte and the 64-byte buffer.
    bool Update() override;
    bool Create() override;
    void Destroy() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void RegisterBlocks(ShaderProgram& program) override;
    // Quality 0 to 3: cascade count, map size and shadow distance; rebuilds
    // the atlas and, when that succeeds, makes the settings active.
    void SetQuality(int32_t level) override;
    // The tile matrices from the atlas size and the four biases.
    void SetCascadeBiases(const float bias[4]);
    // Far end of the last cascade in world units (the active settings).
    float ShadowDistance() const;

    // Sends the view transform block unless it is unchanged.
    bool UploadViewTransform();
    void UploadAll() override;

    SunlightShadowsData data;
    SunlightViewTransformData viewTransform;
    const GpuBuffer& ViewTransformBuffer() const { return viewBuffer_; }
    // Units of roles 4 and 5; -1 until granted.
    int32_t shadowMapUnit = -1;
    int32_t translucencyMapUnit = -1;
    // The translucency texture; name 0 (nothing draws translucent shadows).
    uint32_t translucencyMap = 0;
    // The atlas, its four cascade passes and the settings.
    std::unique_ptr<ShadowAtlas> atlas;
    std::unique_ptr<ShadowSettings> requested;
    RenderPass* cascadePasses[4] = {nullptr, nullptr, nullptr, nullptr};
    // Set: the world view keeps last frame's sun view, cascades and blocks.
    bool freeze = false;
    // Set: views with the depth pre-pass draw the cascade-selection boxes.
    bool cascadeSelection = false;
    // The strength the environment sets; held at 1 until a record changes it.
    struct FloatTransition {
        uint64_t startTime = 0;
        float from = 1.0f;
        uint64_t endTime = 0;
        float to = 1.0f;
        float ValueAt(uint64_t t) const;
    } fade;

protected:
    void SetPlainUniforms(ShaderProgram& program) override;

private:
    GpuBuffer viewBuffer_;
    std::vector<uint8_t> viewShadow_;
};

class SimpleScattering final : public UniformBufferBlock {
public:
    SimpleScattering(Renderer* owner, TextureUnitPool* unitPool);
    // Fades back to 1.0, then the buffer and the upload.
    bool Update() override;

    SimpleScatteringData data;
    // The animated sources the environment transitions evaluate.
    Vec3Transition outscattering;
    Vec3Transition inscattering;
    Vec3Transition tint;
    float parameterTargets[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
    float fades[3] = {1.0f, 1.0f, 1.0f};
    FloatTween parameters[4] = {FloatTween::Holding(0.00001f), FloatTween::Holding(17500.0f),
                                FloatTween::Holding(8.0f), FloatTween::Holding(1.5f)};

protected:
    void SetPlainUniforms(ShaderProgram& program) override;
};

class DistanceFog final : public UniformBufferBlock {
public:
    DistanceFog(Renderer* owner, TextureUnitPool* unitPool);

    DistanceFogData data;
    // The tween targets the fog evaluation starts from.
    float fogRange[2] = {100000.0f, 100000.0f};
    float fogColourTarget[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // What the environment sets and the per-frame evaluation reads: the
    // record's colour before gamma, the intensity, and the ramps.
    float rawColour[3] = {0.0f, 0.0f, 0.0f};
    bool gammaInputs = false;
    float intensity = 0.5f;
    FloatTween colour[4];
    FloatTween nearPlane = FloatTween::Holding(100000.0f);
    FloatTween farPlane = FloatTween::Holding(100000.0f);
    FloatTween u;
    FloatTween power = FloatTween::Holding(1.0f);
    FloatTween r;

protected:
    void SetPlainUniforms(ShaderProgram& program) override;
};

class ClipPlane final : public UniformBufferBlock {
public:
    ClipPlane(Renderer* owner, TextureUnitPool* unitPool);
    void Set(float a, float b, float c, float d);

    ClipPlaneData data;

protected:
    void SetPlainUniforms(ShaderProgram& program) override;
};

class ViewportLookupScale final : public UniformBufferBlock {
public:
    ViewportLookupScale(Renderer* owner, TextureUnitPool* unitPool);
    // 16 zero bytes until the first size arrives.
    bool Update() override;
    void RegisterBlocks(ShaderProgram& program) override;
    // Stores the size, writes (1/w, 1/h, w, h) and uploads.
    void SetSize(float w, float h);

    ViewportLookupScaleData data;
    float width = 1.0f;
    float height = 1.0f;

protected:
    void SetPlainUniforms(ShaderProgram& program) override;
};

}  // namespace kel

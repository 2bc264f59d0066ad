// The view blocks' first enables, their plain-uniform members and the sun
// light's computation: the direction slerped between the transition's ends,
// normalised twice and turned to face the sun.
#include "render/view_uniform_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/frame_step.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/shader_inputs.h"
#include "render/shadow_atlas.h"
#include "render/texture_unit_pool.h"
#include "render/viewport.h"

namespace kel {

namespace {

// Each block keeps a reference to its name, not a copy, so these constants must outlive every
// block. The text is what GL is asked for and the hash is the cache key, so a name has to match
// the shader's block name exactly.
inline constexpr UniformName kViewTransformsName{"ViewTransforms"};
inline constexpr UniformName kSunlightName{"Sunlight"};
inline constexpr UniformName kSunlightShadowsName{"SunlightShadows"};
inline constexpr UniformName kSunlightViewTransformName{"SunlightViewTransform"};
inline constexpr UniformName kSimpleScatteringName{"SimpleScattering"};
inline constexpr UniformName kDistanceFogName{"DistanceFog"};
inline constexpr UniformName kClipPlaneName{"ClipPlane"};
inline constexpr UniformName kViewportLookupScaleName{"ViewportLookupScale"};
// Block members no scene code sets by name.
inline constexpr UniformName kDummyName{"uDummy", kDataFloat};
inline constexpr UniformName kSunlightShadowsDummyName{"uSunlightShadowsDummy", kDataFloat3};

// A reciprocal square root refined by one Newton step; false for a zero or
// NaN squared length.
bool NormaliseOnce(Vec3f& v) {
    // The test is written as a negation because a NaN fails every comparison; v is left untouched
    // when it returns false.
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(lengthSquared > 0.0f)) return false;
    float r = 1.0f / std::sqrt(lengthSquared);
    // An exact root passes through unchanged: for a squared length of 4, r is 0.5 and 0.5 * (1.5 -
    // 0.5 * 4 * 0.25) is 0.5 again. Only rounding error is reduced.
    r = r * (1.5f - 0.5f * lengthSquared * r * r);
    v = Vec3f{v.x * r, v.y * r, v.z * r};
    return true;
}

// The second pass takes out rounding left by the first. A vector without a usable length becomes
// zero rather than NaN, so callers can store the result unchecked.
Vec3f NormaliseTwice(Vec3f v) {
    if (!NormaliseOnce(v) || !NormaliseOnce(v)) return Vec3f{0.0f, 0.0f, 0.0f};
    return v;
}

// Arrays of vec4 and mat4: element i sits at the array's location + i.
void SetVec4Array(ShaderProgram& program, const UniformName& name, const float (*values)[4], int32_t count) {
    program.SetUniform4fvArray(name, count, &values[0][0], true);
}

// Compares matrix by matrix with the program's value cache, but sends the whole array in one call
// if any element differs. The matrices must lie back to back, since GL reads count * 16 floats
// from the first. A negative location means the program lacks the array, and nothing is done.
void SetMat4Array(ShaderProgram& program, const UniformName& name, const Matrix4* matrices, int32_t count) {
    const int32_t location = program.GetUniformLocation(name);
    if (location < 0) return;
    bool changed = false;
    // Update stands left of the || so that it runs for every element. With `changed` first, the
    // matrices after the first difference would be sent but not recorded in the cache.
    for (int32_t i = 0; i < count; ++i)
        changed = UniformCache::Update(program.valueCache, location + i, 16,
                                       reinterpret_cast<const uint32_t*>(matrices[i].m), false) ||
                  changed;
    // One call covers all the locations the loop has just recorded, so cache and program agree
    // again.
    if (changed) glUniformMatrix4fv(location, count, GL_FALSE, matrices[0].m);
}

}  // namespace

// Linear between the ends: from 0 to 8 over times 1000 to 3000, t = 1500 gives f = 0.25 and the
// value 2. The end is tested first, so a ramp of no length yields `to` and the division never sees
// zero; the start test keeps the unsigned subtraction from wrapping.
Vec3f Vec3Transition::ValueAt(uint64_t t) const {
    if (t >= endTime) return to;
    if (t < startTime) return from;
    const double f = static_cast<double>(t - startTime) / static_cast<double>(endTime - startTime);
    return Vec3f{static_cast<float>(from.x + (to.x - from.x) * f),
                 static_cast<float>(from.y + (to.y - from.y) * f),
                 static_cast<float>(from.z + (to.z - from.z) * f)};
}

// The base gets the address of `data` before that member is constructed. This works because the
// base constructor only stores the pointer and reads nothing through it.
ViewTransforms::ViewTransforms(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kViewTransformsBinding, kViewTransformsName) {
    // Clears the bytes between members as well as the members, since uploads are decided by
    // comparing raw bytes.
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    ViewProjection::Reset(data.transforms);
}

// Recovers the near and far view depths from the projection alone, so callers need not pass them.
// With A = 2, B = -3, C = 1, D = 0 it finds n = 1 and f = 3, and writes 3, -2, 3, 0. Depths keep
// the sign of the projection's view axis.
void ViewTransforms::ZBufferParams(const Matrix4& p, float out[4]) {
    // Clip depth over w for view depth z is (A z + B) / (C z + D) with the
    // projection's third column (row-vector form: rows 2 and 3).
    const float a = p.At(2, 2), b = p.At(3, 2), c = p.At(2, 3), d = p.At(3, 3);
    // The depths where the quotient is -1 and +1, GL's clip range: A z + B = -(C z + D) solved for
    // z gives the near plane, and A z + B = C z + D gives the far one.
    const float n = (-d - b) / (a + c);
    const float f = (d - b) / (a - c);
    // With these, out[0] / (out[1] * d + out[2]) turns a window depth d from 0 to 1 back into view
    // depth. In the example above, d = 0 gives 3 / 3 = 1, d = 1 gives 3 / 1 = 3, and d = 0.5 gives
    // 3 / 2 = 1.5.
    out[0] = n * f;
    out[1] = n - f;
    out[2] = f;
    out[3] = 0.0f;
}

// Takes over a whole view and sends it at once. The depth parameters are derived here from the
// same projection, so the two cannot disagree in the block. Without a live buffer the upload does
// nothing, and the next Bind sets the values as plain uniforms.
void ViewTransforms::Set(const ViewProjection& view) {
    data.transforms.eye = view.eye;
    data.transforms.view = view.view;
    data.transforms.projection = view.projection;
    data.transforms.viewProjection = view.viewProjection;
    ZBufferParams(view.projection, data.zBufferParams);
    Upload();
}

void ViewTransforms::PrepareUpload() {
    // std140 aligns the matrix after the eye to 16 bytes, which leaves bytes 12 to 15 unused.
    // Stray values there would make the comparison with the last upload fail and send an unchanged
    // view again.
    std::memset(reinterpret_cast<uint8_t*>(&data) + sizeof(Vec3f), 0, 16 - sizeof(Vec3f));
}

void ViewTransforms::SetPlainUniforms(ShaderProgram& program) {
    const ViewProjection& v = data.transforms;
    program.SetUniform3fv(Uniforms::uCameraPosition, &v.eye.x);
    program.SetUniformMatrix4(Uniforms::uViewMatrix, v.view.m, true);
    program.SetUniformMatrix4(Uniforms::uProjectionMatrix, v.projection.m, true);
    program.SetUniformMatrix4(Uniforms::uViewProjMatrix, v.viewProjection.m, true);
    program.SetUniform4fv(Uniforms::uZBufferParams4, data.zBufferParams);
}

// Turns `from` towards `to` at constant angular speed; both ends must have unit length. Halfway
// from (1,0,0) to (0,1,0), c is 0, the angle is 45 degrees and the result is about (0.707, 0.707,
// 0). Outside the ramp the end values come back as stored, not normalised.
Vec3f SunlightParams::DirectionAt(const Vec3Transition& direction, uint64_t t) {
    if (t >= direction.endTime) return direction.to;
    if (t < direction.startTime) return direction.from;
    const Vec3f& from = direction.from;
    const Vec3f& to = direction.to;
    float c = to.x * from.x + to.y * from.y + to.z * from.z;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    const double fraction = static_cast<double>(t - direction.startTime) /
                            static_cast<double>(direction.endTime - direction.startTime);
    const float angle = static_cast<float>(std::acos(c) * fraction);
    // The part of `to` at right angles to `from`. Scaled to unit length it spans the plane of the
    // turn together with `from`, so cosine and sine of the angle give the point on the arc.
    const Vec3f p{to.x - c * from.x, to.y - c * from.y, to.z - c * from.z};
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // A ramp between one direction and itself leaves p without length too;
    // dividing by it would put out the sun for the whole ramp. Opposite ends
    // still give no number, which the normalisation after turns into zero.
    if (length < 1e-6f && c > 0.0f) return from;
    const float s = std::sin(angle), k = std::cos(angle);
    return Vec3f{from.x * k + p.x / length * s, from.y * k + p.y / length * s, from.z * k + p.z / length * s};
}

// The block is computed and uploaded straight away, so new settings do not wait for the next tick
// to show.
void SunlightParams::Init(Sunlight& sunlight, const SunlightParams& settings) {
    sunlight.params = settings;
    CurrentDirection(sunlight);
}

void SunlightParams::CurrentDirection(Sunlight& sunlight) {
    CurrentDirectionAt(sunlight, FrameClock::Instance().currentMs);
}

// Fills the whole block for the given time, colours included, and uploads it. The params are only
// read, so calling it again for the same time yields the same bytes and sends nothing. The third
// colour has no place in the block.
void SunlightParams::CurrentDirectionAt(Sunlight& sunlight, uint64_t nowMs) {
    SunlightData& d = sunlight.data;
    const Vec3f toSun = NormaliseTwice(DirectionAt(sunlight.params.direction, nowMs));
    // The block stores the opposite of the transition's vector: (0, 1, 0) is written as (0, -1,
    // 0).
    d.invSunDirection[0] = -toSun.x;
    d.invSunDirection[1] = -toSun.y;
    d.invSunDirection[2] = -toSun.z;
    // Negating zero would leave -0.0 in the block.
    for (float& v : d.invSunDirection)
        if (v == 0.0f) v = 0.0f;
    // The filler floats get fixed values, so that only a real change of light makes the bytes
    // differ from the last upload.
    d.pad0 = 0.0f;
    const Vec3f ambient = sunlight.params.ambientColour.ValueAt(nowMs);
    d.ambientColour[0] = ambient.x;
    d.ambientColour[1] = ambient.y;
    d.ambientColour[2] = ambient.z;
    d.pad1 = 1.0f;
    const Vec3f sun = sunlight.params.sunColour.ValueAt(nowMs);
    d.sunColour[0] = sun.x;
    d.sunColour[1] = sun.y;
    d.sunColour[2] = sun.z;
    d.dummy = 1.0f;
    sunlight.Upload();
}

// Lights the draws made during this object's life with a fixed sun. Params and computed block are
// both saved first, and the destructor puts them back, so the sun must outlive this object and
// nested overrides must end in reverse order. Without an ambient colour the world's own stays,
// still following its ramp. A null sun makes the object do nothing.
SunlightOverride::SunlightOverride(Sunlight* sun, Vec3f direction, Vec3f sunColour, Vec3f thirdColour,
                                   const Vec3f* ambient)
    : sun_(sun) {
    if (sun_ == nullptr) return;
    params_ = sun_->params;
    data_ = sun_->data;
    // Both times are zero, so every t is at or past the end and the value is v whatever the clock
    // says.
    auto still = [](Vec3Transition& t, Vec3f v) { t = Vec3Transition{0, v, 0, v}; };
    still(sun_->params.direction, direction);
    still(sun_->params.sunColour, sunColour);
    still(sun_->params.thirdColour, thirdColour);
    if (ambient != nullptr) still(sun_->params.ambientColour, *ambient);
    SunlightParams::CurrentDirection(*sun_);
}

SunlightOverride::~SunlightOverride() {
    if (sun_ == nullptr) return;
    // Computing the block again here would move a fading sun on to the
    // present time, so the world's light would hang on when this draw ran.
    sun_->params = params_;
    // The saved bytes return exactly as they were; the upload is skipped if the override had
    // produced the same ones.
    sun_->data = data_;
    sun_->Upload();
}

Sunlight::Sunlight(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kSunlightBinding, kSunlightName) {
    // The built-in light until a scene applies its own: without it the lit
    // programs multiply every colour by a black sun and ambient.
    LightSettings defaults;
    LightSettings::Reset(defaults);
    // Only the target of each default ramp is taken over. The block itself is not computed here;
    // that happens in Update or when a scene's settings are applied.
    auto hold = [](Vec3Transition& t, const Vec3Ramp& ramp) {
        t = Vec3Transition{};
        t.to = Vec3f{ramp.target[0], ramp.target[1], ramp.target[2]};
    };
    hold(params.direction, defaults.direction);
    hold(params.sunColour, defaults.sunColour);
    hold(params.thirdColour, defaults.thirdColour);
    hold(params.ambientColour, defaults.ambientColour);
}

// Fixes direction, ambient and sun colour at their value for time 0. A transition whose end time
// is above 0 therefore settles on its `from`, while one already ended keeps its `to`. The buffer
// is made first because an upload without one sends nothing.
bool Sunlight::Update() {
    const bool created = Create();
    Vec3Transition& direction = params.direction;
    // The value has to be read before the end time is cleared: with endTime at 0, DirectionAt
    // would return the old `to` instead. The two colours below follow the same order.
    direction.to = NormaliseTwice(SunlightParams::DirectionAt(direction, 0));
    direction.endTime = 0;
    SunlightParams::CurrentDirection(*this);
    params.ambientColour.to = params.ambientColour.ValueAt(0);
    params.ambientColour.endTime = 0;
    SunlightParams::CurrentDirection(*this);
    params.sunColour.to = params.sunColour.ValueAt(0);
    params.sunColour.endTime = 0;
    SunlightParams::CurrentDirection(*this);
    return created;
}

void Sunlight::SetPlainUniforms(ShaderProgram& program) {
    program.SetUniform3fv(Uniforms::uInvSunDirection, data.invSunDirection);
    program.SetUniform3fv(Uniforms::uAmbientColour, data.ambientColour);
    program.SetUniform3fv(Uniforms::uSunColour, data.sunColour);
    program.SetUniform1f(kDummyName, data.dummy);
}

SunlightShadows::SunlightShadows(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kSunlightShadowsBinding, kSunlightShadowsName),
      atlas(std::make_unique<ShadowAtlas>()),
      requested(std::make_unique<ShadowSettings>()) {
    // Borrowed pointers to passes the atlas owns; they are valid only as long as the atlas keeps
    // those passes.
    for (int k = 0; k < 4; ++k) cascadePasses[k] = atlas->passes[k].get();
}

// Defined here because deleting the atlas and the settings needs their complete types.
SunlightShadows::~SunlightShadows() = default;

// From 1 to 0 over times 100 to 300, t = 150 gives k = 0.25 and 0.75. An end time of 0 means there
// is no ramp, only the final value.
float SunlightShadows::FloatTransition::ValueAt(uint64_t t) const {
    if (endTime == 0 || t >= endTime) return to;
    if (t < startTime) return from;
    const double k = static_cast<double>(t - startTime) / static_cast<double>(endTime - startTime);
    return static_cast<float>(from + (to - from) * k);
}

// Also guards SetQuality, so a device below this level never gets an atlas built for it.
bool SunlightShadows::CanEnable() {
    const GlDevice* d = GlDevice::Get();
    return d != nullptr && d->shaderLevel >= 3;
}

// Both texture units are needed before any buffer is made. Acquire returns the same unit for a
// repeated key, so a second attempt uses up no more units.
bool SunlightShadows::Update() {
    shadowMapUnit = units != nullptr ? units->Acquire(kUnitSunShadowMap) : -1;
    translucencyMapUnit = units != nullptr ? units->Acquire(kUnitSunShadowTranslucency) : -1;
    if (shadowMapUnit < 0 || translucencyMapUnit < 0) return false;
    // No upload: the world view writes both blocks every frame.
    return Create();
}

bool SunlightShadows::Create() {
    // The base would return true here as well, and the second buffer would then be requested from
    // a device without uniform buffers.
    if (!UniformBuffers()) return true;
    if (!UniformBufferBlock::Create()) return false;
    return CreateBuffer(viewBuffer_, viewShadow_, sizeof viewTransform);
}

// Drops the two uniform buffers only; the atlas and its textures are not touched.
void SunlightShadows::Destroy() {
    UniformBufferBlock::Destroy();
    DestroyBuffer(viewBuffer_, viewShadow_);
}

// The second buffer has its own shadow copy, so a change to the cascade data does not resend the
// view matrix, nor the reverse.
bool SunlightShadows::UploadViewTransform() {
    return UploadBuffer(viewBuffer_, viewShadow_, &viewTransform, sizeof viewTransform);
}

// After Create both shadow copies hold the fill byte, so the comparison finds a difference and
// real data goes out to both new buffers.
void SunlightShadows::UploadAll() {
    Upload();
    UploadViewTransform();
}

bool SunlightShadows::Bind(GlContext& context, ShaderProgram& program) {
    if (UniformBuffers()) {
        BindBuffer(context, Buffer(), kSunlightShadowsBinding);
        BindBuffer(context, viewBuffer_, kSunlightViewTransformBinding);
    } else {
        SetPlainUniforms(program);
    }
    // The texture is looked up on every bind because SetQuality can replace it. With no texture or
    // no unit, the sampler is left as it was.
    const uint32_t shadowMap = atlas ? atlas->ShadowTexture() : 0;
    if (shadowMapUnit >= 0 && shadowMap != 0) {
        context.BindTextureUnit(shadowMapUnit, BoundTexture{shadowMap, GL_TEXTURE_2D}, -1);
        // The bind call takes the granted number while the sampler needs GL's own: grant 3 is
        // sampler value 4.
        program.SetUniform1i(Uniforms::uSunlightShadowMap, shadowMapUnit + 1);
    }
    // With depth textures the atlas's colour attachment is the translucency
    // map: cleared to 1 (nothing translucent) and never written by casters.
    const uint32_t translucency = atlas ? atlas->TranslucencyTexture() : translucencyMap;
    if (translucencyMapUnit >= 0 && translucency != 0) {
        context.BindTextureUnit(translucencyMapUnit, BoundTexture{translucency, GL_TEXTURE_2D}, -1);
        program.SetUniform1i(Uniforms::uSunlightShadowTranslucencyMap, translucencyMapUnit + 1);
    }
    return true;
}

void SunlightShadows::RegisterBlocks(ShaderProgram& program) {
    // The program cache registers blocks only on devices with uniform buffers.
    BindBlocksByName(program, kSunlightShadowsBinding, kSunlightShadowsName);
    // This block has two buffers, and the base class would register only the first.
    BindBlocksByName(program, kSunlightViewTransformBinding, kSunlightViewTransformName);
}

// Rebuilds the atlas for a quality level. The steps depend on each other: the level fills
// `requested`, the sizes come from it, the atlas is created from the sizes, and only a complete
// success copies `requested` to `active`.
void SunlightShadows::SetQuality(int32_t level) {
    if (!CanEnable()) return;
    const GlDevice* device = GlDevice::Get();
    const bool deepDepth = device != nullptr && (device->hasDepthTextures || device->hasDepthStencil ||
                                                 device->hasPackedDepthStencil);
    requested->ApplyQuality(level, deepDepth);
    atlas->Release();
    atlas->ResetRasterStates();
    const bool samplers = atlas->ResetSamplerStates();
    uint32_t e = requested->cascadeMapSize;
    // Sizes end up between 256 and 8192; a request of 0 becomes 256. For 1024 the atlas is 2048 on
    // a side, room for four maps in a two by two layout, and texelSize is 1/2048, a texel of the
    // atlas and not of one map.
    if (e < 257) e = 256;
    if (e >= 8192) e = 8192;
    atlas->mapSize = static_cast<int32_t>(e);
    atlas->atlasSize = static_cast<int32_t>(2 * e);
    atlas->texelSize = 1.0f / static_cast<float>(2 * e);
    const bool created = atlas->Create(atlas->atlasSize, requested->depthBits);
    if (samplers && created) {
        atlas->SetCascadeBiases(requested->depthBias);
        // After a failure `active` keeps the earlier settings, so it does not show whether an
        // atlas exists at present.
        atlas->active = *requested;
    } else {
        atlas->Release();
    }
    // Counts the cascades in force, not those requested, and stops at the four passes there are.
    // The flag makes sure a pass whose resources were made by an earlier quality change does not
    // create them again.
    for (uint32_t k = 0; k < std::min<uint32_t>(atlas->active.cascadeCount, 4); ++k) {
        ShadowCascadePass& pass = *atlas->passes[k];
        if (pass.occlusionFlag) continue;
        pass.occlusionFlag = true;
        pass.CreateFrameResources();
    }
    // 64 bytes are the matrix's 16 floats. The old view matrix is replaced only when a buffer
    // exists and still differs from identity.
    if (viewBuffer_.name != 0 &&
        std::memcmp(&viewTransform.sunlightViewMatrix, &Matrix4::Identity, 64) != 0) {
        viewTransform.sunlightViewMatrix = Matrix4::Identity;
        UploadViewTransform();
    }
}

// Changes the atlas only. The next successful SetQuality overwrites these values with the
// requested settings' biases.
void SunlightShadows::SetCascadeBiases(const float bias[4]) {
    atlas->SetCascadeBiases(bias);
}

// Reads the settings in force, so a level that failed to build does not change the distance.
float SunlightShadows::ShadowDistance() const {
    return atlas->active.shadowDistance;
}

void SunlightShadows::SetPlainUniforms(ShaderProgram& program) {
    const SunlightShadowsData& d = data;
    program.SetUniform4fv(Uniforms::uCascadeFrustumViewDepths, d.cascadeFrustumViewDepths);
    program.SetUniform4fv(Uniforms::uMappingParams, d.mappingParams);
    program.SetUniform4fv(Uniforms::uSunlightFadeAttenParams, d.sunlightFadeAttenParams);
    SetVec4Array(program, Uniforms::uSunlightProjTexMatScale, d.sunlightProjTexMatScale, 4);
    SetVec4Array(program, Uniforms::uSunlightProjTexMatOffset, d.sunlightProjTexMatOffset, 4);
    SetMat4Array(program, Uniforms::uSunlightViewProjTexMatrix, d.sunlightViewProjTexMatrix, 4);
    SetVec4Array(program, Uniforms::uCascadeWorldBoundingSpheres, d.cascadeWorldBoundingSpheres, 4);
    SetVec4Array(program, Uniforms::uCascadeMinAtlasExtents, d.cascadeMinAtlasExtents, 4);
    SetVec4Array(program, Uniforms::uCascadeMaxAtlasExtents, d.cascadeMaxAtlasExtents, 4);
    program.SetUniform4fv(Uniforms::uCascadeSplitSelectionFlags, d.cascadeSplitSelectionFlags);
    program.SetUniform3fv(kSunlightShadowsDummyName, d.sunlightShadowsDummy);
    program.SetUniform1f(Uniforms::uLowShadowQualityDepth, d.lowShadowQualityDepth);
    // This one belongs to the second block, but without uniform buffers both blocks' members are
    // set together.
    program.SetUniformMatrix4(Uniforms::uSunlightViewMatrix, viewTransform.sunlightViewMatrix.m, true);
}

SimpleScattering::SimpleScattering(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kSimpleScatteringBinding,
                         kSimpleScatteringName) {
    const ScatteringFogDefaults& d = kScatteringFogDefaults;
    // Both ends get the default, so the value is the same at any time until a scene sets a real
    // transition.
    outscattering.from = outscattering.to = Vec3f{d.outscattering[0], d.outscattering[1], d.outscattering[2]};
    inscattering.from = inscattering.to = Vec3f{d.inscattering[0], d.inscattering[1], d.inscattering[2]};
    tint.from = tint.to = Vec3f{d.tint[0], d.tint[1], d.tint[2]};
}

bool SimpleScattering::Update() {
    const bool created = Create();
    // Every fade starts at full strength, also when the feature is enabled again.
    for (float& fade : fades) fade = 1.0f;
    if (UniformBuffers()) Upload();
    return created;
}

void SimpleScattering::SetPlainUniforms(ShaderProgram& program) {
    program.SetUniform3fv(Uniforms::uOutscatteringAmount, data.outscatteringAmount);
    program.SetUniform3fv(Uniforms::uInscatteringAmount, data.inscatteringAmount);
    program.SetUniform3fv(Uniforms::uScatteringTintColour, data.scatteringTintColour);
    program.SetUniform4fv(Uniforms::uScatteringParameters, data.scatteringParameters);
}

DistanceFog::DistanceFog(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kDistanceFogBinding, kDistanceFogName) {
    // The copy length is that of the destination, so the default arrays must be at least as long.
    std::memcpy(fogRange, kScatteringFogDefaults.fogRange, sizeof fogRange);
    std::memcpy(fogColourTarget, kScatteringFogDefaults.fogColour, sizeof fogColourTarget);
}

void DistanceFog::SetPlainUniforms(ShaderProgram& program) {
    program.SetUniform4fv(Uniforms::uFogColour, data.fogColour);
    program.SetUniform4fv(Uniforms::uFogParams, data.fogParams);
}

ClipPlane::ClipPlane(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kClipPlaneBinding, kClipPlaneName) {}

// Draws issued before this call keep the old plane and later ones see the new one, so set it
// before the geometry it should cut.
void ClipPlane::Set(float a, float b, float c, float d) {
    data.clipPlane[0] = a;
    data.clipPlane[1] = b;
    data.clipPlane[2] = c;
    data.clipPlane[3] = d;
    Upload();
}

void ClipPlane::SetPlainUniforms(ShaderProgram& program) {
    program.SetUniform4fv(Uniforms::uClipPlane, data.clipPlane);
}

ViewportLookupScale::ViewportLookupScale(Renderer* owner, TextureUnitPool* unitPool)
    : UniformBufferBlock(owner, unitPool, &data, sizeof data, kViewportLookupScaleBinding,
                         kViewportLookupScaleName) {}

bool ViewportLookupScale::Update() {
    const bool created = Create();
    // The real values come with the next size; until then the buffer reads zero.
    if (UniformBuffers()) {
        // Upload reads through the base's pointer to `data`, so zeros can only be sent by swapping
        // them in. Afterwards the shadow copy holds zeros, and the next upload of the restored
        // values is recognised as a change.
        const ViewportLookupScaleData kept = data;
        data = ViewportLookupScaleData();
        Upload();
        data = kept;
    }
    return created;
}

void ViewportLookupScale::RegisterBlocks(ShaderProgram& program) {
    // The program cache registers blocks only on devices with uniform buffers.
    BindBlocksByName(program, kViewportLookupScaleBinding, kViewportLookupScaleName);
}

// 800 by 600 is stored as 0.00125, about 0.00167, 800 and 600. Neither size may be zero, as both
// are divided by.
void ViewportLookupScale::SetSize(float w, float h) {
    width = w;
    height = h;
    data.viewportLookupScale[0] = 1.0f / w;
    data.viewportLookupScale[1] = 1.0f / h;
    data.viewportLookupScale[2] = w;
    data.viewportLookupScale[3] = h;
    Upload();
}

void ViewportLookupScale::SetPlainUniforms(ShaderProgram& program) {
    // Works from width and height instead of the block's data, so SetSize must have stored nonzero
    // sizes before this runs.
    program.SetUniform4f(Uniforms::uViewportLookupScale, 1.0f / width, 1.0f / height, width, height);
}

}  // namespace kel

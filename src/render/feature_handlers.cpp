// The handlers that bind textures or plain uniforms, and the construction of
// the renderer's feature set with one handler per bit.
#include "render/feature_handlers.h"
#include "gl/render_state_presets.h"
#include "gl/textures/texture_format.h"

#include <GL/glew.h>

#include <algorithm>

#include "gl/device/gl_device.h"
#include "gl/device/shader_object.h"
#include "gl/device/shader_program.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "render/point_light_lookup.h"
#include "render/render_feature_set.h"
#include "render/shader_inputs.h"
#include "render/texture_unit_pool.h"
#include "render/view_uniform_blocks.h"

namespace kel {

namespace {

// The device is looked up on each call and may be null, so the capability checks below test for
// that first and then answer that the feature cannot run.
const GlDevice* Device() {
    return GlDevice::Get();
}

bool ShaderTier3() {
    const GlDevice* d = Device();
    return d != nullptr && d->shaderLevel >= 3;
}

// A result of -1 stands for no unit, either because there is no pool or because the pool gave
// none. The texture handlers keep that value and test for a negative unit before they bind.
int32_t AcquireUnit(TextureUnitPool* units, uint32_t role) {
    return units != nullptr ? units->Acquire(role) : -1;
}

// Texture T on unit u + 1 unless the context already has it there, and the
// sampler told u + 1 through the program's value cache.
void BindTexture(GlContext& context, ShaderProgram& program, int32_t unit, const BoundTexture& texture,
                 const UniformName& sampler) {
    context.BindTextureUnit(unit, texture, -1);
    program.SetUniform1i(sampler, unit + 1);
}

}  // namespace

// Feeds the level already stored in the handler back through SetQuality, so creation and a later
// change of quality take the same path.
bool DebugEmissiveEffect::Create() {
    SetQuality(static_cast<int32_t>(qualityLevel));
    return true;
}

// Both values are constants and no texture is involved, so this bind cannot fail and leaves the
// context alone. The scale of 0 and the multiplier of 1 go to whichever program is bound.
bool DebugEmissiveEffect::Bind(GlContext&, ShaderProgram& program) {
    program.SetUniform1f(Uniforms::uDebugEmissiveScale, 0.0f);
    program.SetUniform1f(Uniforms::uDebugEmissiveMaskMultiplier, 1.0f);
    return true;
}

bool DebugTexelDensityEffect::Create() {
    SetQuality(static_cast<int32_t>(qualityLevel));
    return true;
}

bool DebugTexelDensityEffect::Bind(GlContext&, ShaderProgram& program) {
    program.SetUniform4f(Uniforms::uDebugTexelDensity, 2.0f, 0.5f, 0.125f, 0.25f);
    return true;
}

bool ScreenProjectionOverride::Create() {
    SetQuality(static_cast<int32_t>(qualityLevel));
    return true;
}

bool ScreenProjectionOverride::Bind(GlContext&, ShaderProgram& program) {
    program.SetUniformMatrix4(Uniforms::uProjectionMatrix, projection.m, true);
    return true;
}

// The unit has to be acquired here before Bind can succeed. The result tells the caller whether
// the pool had one to give.
bool ShadowBufferBinding::Update() {
    unit = AcquireUnit(units, kUnitShadowBuffer);
    return unit >= 0;
}

// Name 0 is no texture in GL, so a missing shadow buffer is refused in the same way as a missing
// unit. On refusal neither the context nor the program has been touched.
bool ShadowBufferBinding::Bind(GlContext& context, ShaderProgram& program) {
    if (unit < 0 || shadowBuffer.name == 0) return false;
    BindTexture(context, program, unit, shadowBuffer, Uniforms::uShadowBuffer);
    return true;
}

void ShadowBufferBinding::Destroy() {
    SetQuality(-1);
}

CausticsEffect::CausticsEffect(Renderer* owner, TextureUnitPool* unitPool, RenderTargetPool* targets)
    : FeatureHandler(owner, unitPool), targetPool(targets) {}

bool CausticsEffect::CanEnable() {
    const GlDevice* d = Device();
    return d != nullptr && d->hasImageLoadStore && ShaderTier3();
}

bool CausticsEffect::Update() {
    unit = AcquireUnit(units, kUnitCaustics);
    return unit >= 0;
}

// The map bound here is whichever one UseCountMap or UseLightMap chose last. The plane, matrix and
// size uniforms are sent only once there is a texture to go with them.
bool CausticsEffect::Bind(GlContext& context, ShaderProgram& program) {
    if (unit < 0 || causticsMap.name == 0) return false;
    BindTexture(context, program, unit, causticsMap, Uniforms::uCausticsMap);
    SetUniforms(program);
    return true;
}

void CausticsEffect::SetUniforms(ShaderProgram& program) const {
    // The plane sent to the shader lies 100 units below the height given to SetView: a water
    // height of 500 arrives as 400.
    program.SetUniform1f(Uniforms::uCausticsPlaneHeight, planeHeight - 100.0f);
    program.SetUniformMatrix4(Uniforms::uCausticsViewProjMatrix, viewProjection.m, true);
    // Both maps are square, so one stored side fills both components. Index 0 is the side of the
    // integer and float maps, index 1 that of the compute target.
    program.SetUniform2f(Uniforms::uCausticsMapSize, static_cast<float>(sizes[0]),
                         static_cast<float>(sizes[0]));
    program.SetUniform2f(Uniforms::uCausticsComputeResolution, static_cast<float>(sizes[1]),
                         static_cast<float>(sizes[1]));
    program.SetUniform1f(Uniforms::uCausticsScale, 0.005f);
    program.SetUniform1f(Uniforms::uCausticsRefractionScale, 0.18f);
    program.SetUniform4f(Uniforms::uCausticsFade, 2400.0f, 3.0f, 100.0f, 200.0f);
    program.SetUniform2f(Uniforms::uCausticsOverWaterFade, 700.0f, 2300.0f);
}

void CausticsEffect::Destroy() {
    SetQuality(-1);
}

// The old targets go back before new ones are requested, so a change of level never holds two
// sets. Each level from 0 up gets the same sizes, 1024 for the maps and 2048 for the compute
// target. A negative level leaves the effect without targets, which is how Destroy frees them.
void CausticsEffect::SetQuality(int32_t level) {
    ReleaseTargets();
    if (level >= 0) CreateTargets(1024, 2048);
}

namespace {
// The pointer is borrowed from the target and is good only while the target keeps its texture.
// Null covers both an empty reference and a target without colour textures.
Texture* TextureOf(const SharedRef<RenderTarget>& t) {
    return t && !t->colourTextures.Empty() ? t->colourTextures[0] : nullptr;
}
// A null texture becomes name 0, the value the Bind methods test for, so an absent target turns
// into a refused bind and not a null access.
BoundTexture Bound(const Texture* t) {
    return t != nullptr ? BoundTexture{t->Name(), t->target} : BoundTexture{0, GL_TEXTURE_2D};
}
}  // namespace

// The three targets are used together, so one that failed to acquire counts as none. CreateTargets
// relies on this before it dereferences their textures.
bool CausticsEffect::HasTargets() const {
    return TextureOf(integerTarget) != nullptr && TextureOf(floatTarget) != nullptr &&
           TextureOf(computeTarget) != nullptr;
}

// Changes only which texture the next Bind hands to the shader; the targets themselves stay as
// they are. If the integer target is missing, the map becomes name 0 and Bind refuses.
void CausticsEffect::UseCountMap() {
    causticsMap = Bound(TextureOf(integerTarget));
}

void CausticsEffect::UseLightMap() {
    causticsMap = Bound(TextureOf(floatTarget));
}

// Stores what SetUniforms later sends, so it has to run before Bind for the matrix and plane to
// match the current view. The frustum is built from the separate view and projection matrices,
// while the shader gets their ready-made product.
void CausticsEffect::SetView(const ViewProjection& view, float waterHeight) {
    camera = view;
    viewProjection = view.viewProjection;
    Frustum::SetFromMatrices(frustum, view.view, view.projection);
    planeHeight = waterHeight;
}

// Returns true only when all three targets exist, with the light map selected. On failure the
// bound map is name 0, so Bind refuses even if some of the targets were acquired.
bool CausticsEffect::CreateTargets(int32_t size, int32_t compute) {
    if (targetPool == nullptr) return false;
    auto acquire = [&](SharedRef<RenderTarget>& target, const char* name, int32_t side, uint32_t format) {
        TextureDesc colour;
        colour.width = colour.height = static_cast<uint32_t>(side);
        colour.format = format;
        colour.levels = 1;
        // The depth description copies the size of the colour one but has format NONE, so these
        // targets ask for no depth buffer.
        TextureDesc depth = colour;
        depth.format = TextureFormat::NONE;
        // Whatever the reference still holds goes back to the pool first, since the acquire below
        // overwrites it.
        targetPool->Release(target);
        targetPool->Acquire(target, name, GL_TEXTURE_2D, colour, 1, depth, 0);
    };
    acquire(integerTarget, "CausticsInteger", size, TextureFormat::R32UI);
    acquire(floatTarget, "CausticsFloat", size, TextureFormat::R16F);
    acquire(computeTarget, "CausticsCompute", compute, TextureFormat::R8_IMAGE);
    sizes[0] = size;
    sizes[1] = compute;
    auto texture = [](const SharedRef<RenderTarget>& t) { return TextureOf(t); };
    // Cleared ahead of the check so that an early return cannot leave the map naming a texture
    // from the previous set.
    causticsMap = BoundTexture{0, GL_TEXTURE_2D};
    if (!HasTargets()) return false;
    static const RenderStatePresets fallback;
    const RenderStatePresets* presets = RenderStatePresets::Get();
    // The presets may not be set up yet; a default-built set, made once and kept, then supplies
    // the samplers.
    const RenderStatePresets& p = presets != nullptr ? *presets : fallback;
    // GL does not filter integer textures, so the R32UI map has to be point sampled. The float map
    // holds values that can be blended and gets the bilinear sampler.
    texture(integerTarget)->SetSampler(p.sampler[kSamplerPointClamp]);
    texture(computeTarget)->SetSampler(p.sampler[kSamplerPointClamp]);
    texture(floatTarget)->SetSampler(p.sampler[kSamplerBilinearClamp]);
    // No light until the first runs have drawn the water.
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Fresh texture storage has undefined contents, so it is zeroed before a frame can sample it.
    // The entry point is a loaded function pointer that is null on drivers without it, and the
    // clear is then skipped.
    if (glClearTexImage != nullptr) glClearTexImage(texture(floatTarget)->Name(), 0, GL_RED, GL_FLOAT, none);
    UseLightMap();
    return true;
}

// The map is reset first so that Bind stops naming a texture the pool is free to hand to someone
// else. Without a pool there is nothing to give back, because CreateTargets refuses to run without
// one.
void CausticsEffect::ReleaseTargets() {
    causticsMap = BoundTexture{0, GL_TEXTURE_2D};
    if (targetPool == nullptr) return;
    targetPool->Release(integerTarget);
    targetPool->Release(floatTarget);
    targetPool->Release(computeTarget);
}

VolumetricFogEffect::VolumetricFogEffect(Renderer* owner, TextureUnitPool* unitPool,
                                         RenderTargetPool* targets)
    : FeatureHandler(owner, unitPool), targetPool(targets) {}

bool VolumetricFogEffect::CanEnable() {
    const GlDevice* d = Device();
    return d != nullptr && d->videoMemoryTier > 0 && d->hasDepthTextures && ShaderTier3();
}

bool VolumetricFogEffect::Update() {
    return Create();
}

// Building the programs needs a current GL context, so without one this reports failure before any
// GL work. Update comes through here too and gives the same answer.
bool VolumetricFogEffect::Create() {
    if (!HasCurrentGlContext()) return false;
    return programs.Create();
}

// The flag is passed on before the rebuild so that the new programs are built for the chosen mode.
// If no scattering program exists yet, only the flags change and nothing is built.
void VolumetricFogEffect::SetHalfResolution(bool on) {
    halfResolution = on;
    programs.scatteringOnly = on;
    if (programs.scattering) programs.BuildPrograms();
}

void VolumetricFogEffect::ReleaseHalfResolutionTargets() {
    for (SharedRef<RenderTarget>* t : {&halfResDepth, &halfResVolumetrics[0], &halfResVolumetrics[1]}) {
        if (*t && targetPool != nullptr) targetPool->Release(*t);
        // The reference is dropped even when there is no pool to return the target to, so all
        // three are empty afterwards.
        t->Reset();
    }
}

void VolumetricFogEffect::ReleaseTargets() {
    if (resolved && targetPool != nullptr) targetPool->Release(resolved);
    resolved.Reset();
    ReleaseHalfResolutionTargets();
}

// Reads all ramps at the same moment, so the values belong together even halfway through a
// transition. Parameters 0 to 4 are the scattering values, 5 to 7 the two phase terms and the
// depth falloff. Each colour is multiplied by its intensity here: a lit intensity of 2 and a red
// of 0.25 give 0.5.
VolumetricFogEffect::Values VolumetricFogEffect::ValuesAt(uint64_t now) const {
    Values v{};
    for (int i = 0; i < 5; ++i) v.scattering[i] = parameters[i].ValueAt(now);
    v.mieG = parameters[5].ValueAt(now);
    v.mieGSky = parameters[6].ValueAt(now);
    v.depthFalloff = parameters[7].ValueAt(now);
    const Vec3f lit = litColour.ValueAt(now), unlit = unlitColour.ValueAt(now);
    const float l[3] = {lit.x, lit.y, lit.z}, u[3] = {unlit.x, unlit.y, unlit.z};
    for (int i = 0; i < 3; ++i) {
        v.lit[i] = litIntensity * l[i];
        v.unlit[i] = unlitIntensity * u[i];
    }
    return v;
}

// Tells whether the fog would add nothing at this moment. It needs both the sun's direct light and
// its shadows. Bind multiplies parameter 0 by parameters 1 and 2, so a zero in the first, or in
// both of the others, makes both products zero. The test is on the ramped value, so a fade to zero
// counts as off only once it arrives.
bool VolumetricFogEffect::IsOff(const RenderFeatureSet& features, uint64_t now) const {
    if (!features.Enabled(kFeatureSunlightDirectLighting) || !features.Enabled(kFeatureSunlightShadows))
        return true;
    if (parameters[0].ValueAt(now) == 0.0f) return true;
    return parameters[1].ValueAt(now) == 0.0f && parameters[2].ValueAt(now) == 0.0f;
}

bool VolumetricFogEffect::Bind(GlContext&, ShaderProgram& program) {
    const Values v = ValuesAt(FrameClock::Instance().currentMs);
    const float g = v.mieG, sky = v.mieGSky;
    // The terms of the phase function that do not depend on the angle are worked out once here and
    // not per pixel. For g = 0.5 they are 0.75, 1.25 and 1.0; for g = 0 they are 1, 1 and 0, which
    // scatters evenly in all directions.
    program.SetUniform4f(Uniforms::uMieG, 1.0f - g * g, 1.0f + g * g, 2.0f * g, 0.7853982f);
    program.SetUniform4f(Uniforms::uMieGSky, 1.0f - sky * sky, 1.0f + sky * sky, 2.0f * sky, 0.7853982f);
    const float* s = v.scattering;
    // Parameter 0 scales both coefficients, and the factor of one millionth lets them be stored as
    // handy numbers: 2 and 3 become 0.000006. Parameters 3 and 4 pass through unscaled.
    program.SetUniform4f(Uniforms::uVolumetricScatteringParameters, 0.000001f * s[0] * s[1],
                         0.000001f * s[0] * s[2], s[3], s[4]);
    program.SetUniform3fv(Uniforms::uVolumetricLitFogColour, v.lit);
    program.SetUniform3fv(Uniforms::uVolumetricUnlitFogColour, v.unlit);
    program.SetUniformMatrix4(Uniforms::uVolumetricDitherMat, kDitherMatrix, true);
    return true;
}

void VolumetricFogEffect::Destroy() {
    programs.Release();
    ReleaseTargets();
}

// The level affects the programs only; targets already held keep their size.
void VolumetricFogEffect::SetQuality(int32_t level) {
    programs.SetQuality(level);
}

// The unit comes first, so without one no GL object is made. Success therefore means that the
// unit, the buffer and the blend are all ready.
bool EnvironmentMapBinding::Update() {
    unit = AcquireUnit(units, kUnitEnvironmentMap);
    if (unit < 0) return false;
    return Create();
}

bool EnvironmentMapBinding::Create() {
    layout = &UniformNameTable::Layout(kLayoutEnvironmentMap);
    if (!HasCurrentGlContext()) return false;
    // The cross-fade draws its faces with a quad of its own
    // (environment_cube_blend.cpp), so these 320 bytes stay empty. A name
    // from a context that is gone is forgotten, not deleted.
    vertexBuffer = GpuBuffer();
    const bool buffer =
        vertexBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 320, 0, nullptr);
    // The blend is named first so that it is created even if the buffer failed; the other way
    // round, the short circuit would skip it.
    return blend.Create() && buffer;
}

void EnvironmentMapBinding::Destroy() {
    // Only a live buffer is deleted. The handle is emptied in either case, so a second Destroy
    // finds nothing to delete.
    if (vertexBuffer.Live()) vertexBuffer.Delete(GL_ARRAY_BUFFER);
    vertexBuffer = GpuBuffer();
    blend.Release();
    SetQuality(-1);
}

// The cube comes from the cross-fade, which may have none yet; Bind then refuses. The mapping
// parameters are fetched from the same blend on each bind, so they match the cube being bound.
bool EnvironmentMapBinding::Bind(GlContext& context, ShaderProgram& program) {
    const BoundTexture cube = blend.Bound();
    if (unit < 0 || cube.name == 0) return false;
    blend.MappingParameters(parameters);
    BindTexture(context, program, unit, cube, Uniforms::uGlobalEnvironmentMap);
    program.SetUniform4fv(Uniforms::uGlobalEnvironmentMappingParams, parameters);
    return true;
}

ReflectionBinding::ReflectionBinding(Renderer* owner, TextureUnitPool* unitPool, RenderTargetPool* targets)
    : FeatureHandler(owner, unitPool), targetPool(targets) {}

bool ReflectionBinding::Update() {
    unit = AcquireUnit(units, kUnitReflection);
    return unit >= 0;
}

bool ReflectionBinding::Bind(GlContext& context, ShaderProgram& program) {
    if (unit < 0 || reflectionMap.name == 0) return false;
    program.SetUniform1f(Uniforms::uWaterReflectionMapContribution, contribution);
    BindTexture(context, program, unit, reflectionMap, Uniforms::uReflectionMap);
    return true;
}

void ReflectionBinding::Destroy() {
    SetQuality(-1);
}

// Level 0 gives 512, level 1 gives 1024, and level 2 or 5 both give 2048. The result is the side
// of a square map, and 0 tells SetQuality to stop after releasing the old one.
uint32_t ReflectionBinding::SizeForLevel(int32_t level) {
    // Only -1 means no map; every level past the named ones is the largest.
    if (level == -1) return 0;
    return level == 0 ? 512u : level == 1 ? 1024u : 2048u;
}

// Everything about the old map is cleared before the first early return. With no size, no shader
// support, no pool or a failed acquire, the handler is left with name 0 and a size of 0, and Bind
// refuses.
void ReflectionBinding::SetQuality(int32_t level) {
    if (target && targetPool != nullptr) targetPool->Release(target);
    target.Reset();
    reflectionMap = BoundTexture{0, GL_TEXTURE_2D};
    width = height = 0;
    const uint32_t size = SizeForLevel(level);
    if (size == 0 || !ShaderTier3() || targetPool == nullptr) return;
    TextureDesc colour;
    colour.width = colour.height = size;
    colour.format = TextureFormat::RGBA8;
    colour.levels = 1;
    TextureDesc depth = colour;
    // This target gets a real depth buffer, unlike the caustics maps.
    depth.format = TextureFormat::DEPTH16;
    targetPool->Acquire(target, "ReflectionMap", GL_TEXTURE_2D, colour, 1, depth, 0);
    if (!target || target->colourTextures.Empty()) return;
    const Texture* texture = target->colourTextures[0];
    reflectionMap = BoundTexture{texture->Name(), texture->target};
    width = height = size;
    value = 16;
}

bool RefractionBinding::CanEnable() {
    const GlDevice* d = Device();
    return d != nullptr && ShaderTier3() && d->hasDepthTextures && d->hasTextureArrays;
}

// Both units are requested even if the first request fails, and the handler is usable only with
// the two together.
bool RefractionBinding::Update() {
    colourUnit = AcquireUnit(units, kUnitRefractionColour);
    depthUnit = AcquireUnit(units, kUnitRefractionDepth);
    return colourUnit >= 0 && depthUnit >= 0;
}

bool RefractionBinding::Bind(GlContext& context, ShaderProgram& program) {
    if (colourUnit < 0 || depthUnit < 0 || colour.name == 0) return false;
    BindTexture(context, program, colourUnit, colour, Uniforms::uRefractionMap);
    // Depth is optional: without it the colour map is still bound and the call succeeds, but the
    // depth sampler uniform is left as it was.
    if (depth.name != 0) BindTexture(context, program, depthUnit, depth, Uniforms::uRefractionDepth);
    program.SetUniform4fv(Uniforms::uRefractionViewportLookupScale, lookupScale);
    return true;
}

void RefractionBinding::Destroy() {
    ReleaseTarget();
    SetQuality(-1);
}

// Both bound names are cleared along with the target, so a later Bind refuses until Keep supplies
// another one.
void RefractionBinding::ReleaseTarget() {
    if (target && targetPool != nullptr) targetPool->Release(target);
    target.Reset();
    colour = BoundTexture{0, GL_TEXTURE_2D};
    depth = BoundTexture{0, GL_TEXTURE_2D};
}

// Takes over the caller's reference and remembers the pool, since ReleaseTarget has to return the
// target there. An empty reference is accepted and leaves both names at 0, which turns the binding
// off.
void RefractionBinding::Keep(SharedRef<RenderTarget> taken, RenderTargetPool* pool) {
    target = std::move(taken);
    targetPool = pool;
    colour = BoundTexture{0, GL_TEXTURE_2D};
    depth = BoundTexture{0, GL_TEXTURE_2D};
    if (!target) return;
    static const RenderStatePresets fallback;
    const RenderStatePresets* presets = RenderStatePresets::Get();
    const RenderStatePresets& p = presets != nullptr ? *presets : fallback;
    // The colour is read between texels as the ripples bend it; depth is
    // compared, never blended.
    if (Texture* c = TextureOf(target)) {
        // With its blurred levels the map is read between them as well.
        c->SetSampler(p.sampler[c->levelCount > 1 ? kSamplerTrilinearClamp : kSamplerBilinearClamp]);
        colour = Bound(c);
    }
    if (Texture* d = target->depthTexture) {
        d->SetSampler(p.sampler[kSamplerPointClamp]);
        depth = Bound(d);
    }
}

bool SsaoBinding::CanEnable() {
    const GlDevice* d = Device();
    return d != nullptr && ShaderTier3() && d->glMajor >= 3 && d->hasDepthTextures &&
           (d->hasFloat16Textures || d->hasFloat32Textures) && (d->canRenderRgba16F || d->canRenderRgba32F);
}

bool SsaoBinding::Update() {
    unit = AcquireUnit(units, kUnitSsao);
    return unit >= 0;
}

bool SsaoBinding::Bind(GlContext& context, ShaderProgram& program) {
    if (unit < 0 || ssaoMap.name == 0) return false;
    BindTexture(context, program, unit, ssaoMap, Uniforms::uSSAOMap);
    return true;
}

void SsaoBinding::Destroy() {
    SetQuality(-1);
}

// The unit is taken once, at construction, and not in an Update as with the other texture handlers
// here. If the pool has none at that point, Bind keeps refusing.
PointLightBinding::PointLightBinding(Renderer* owner, TextureUnitPool* unitPool)
    : FeatureHandler(owner, unitPool), unit(AcquireUnit(unitPool, kUnitPointLightIndices)) {}

bool PointLightBinding::Bind(GlContext& context, ShaderProgram& program) {
    if (unit < 0 || indicesMap.name == 0) return false;
    BindTexture(context, program, unit, indicesMap, Uniforms::uPointLightIndicesMap);
    // An unlit draw needs the sampler to point at a valid texture but none of the light values, so
    // those uniforms are left untouched.
    if (unlit) return true;
    program.SetUniform1f(Uniforms::uPointLightIndicesLevel, level);
    program.SetUniform4fv(Uniforms::uPointLightIndicesClampLimits, clampLimits);
    if (lightDataCount == 1) {
        program.SetUniform1f(Uniforms::uPointLightData, lightData[0]);
    } else if (lightDataCount > 1) {
        const int32_t location = program.GetUniformLocation(Uniforms::uPointLightData);
        // The program does not use the array, which is no error: the index map is already bound,
        // so the bind counts as done.
        if (location < 0) return true;
        // Element i of the array sits at location + i.
        bool changed = false;
        // The cache call stands on the left of the or so that it runs for every element. With the
        // operands swapped, the first change would stop later elements from being recorded, and
        // the cache would no longer match what the program holds. Three values at location 12 are
        // checked at 12, 13 and 14, and one difference uploads the whole array.
        for (int32_t i = 0; i < lightDataCount; ++i)
            changed = UniformCache::Update(program.valueCache, location + i, 1,
                                           reinterpret_cast<const uint32_t*>(lightData + i), false) ||
                      changed;
        if (changed) glUniform1fv(location, lightDataCount, lightData);
    }
    return true;
}

namespace {
PointLightLookup* gPointLightLookup = nullptr;
}  // namespace

PointLightLookup* PointLightLookup::Current() {
    return gPointLightLookup;
}

// Stores a plain pointer and takes no ownership, so whoever set it must replace it or pass null
// before the lookup is destroyed. Until the first call, Current returns null.
void PointLightLookup::SetCurrent(PointLightLookup* lookup) {
    gPointLightLookup = lookup;
}

// Intersects the model's footprint with the handler's own limits: the lower two take the larger
// value, the upper two the smaller. A footprint of 10, 20, 50, 60 and own limits of 0, 30, 40, 100
// give 10, 30, 40, 60. A footprint without width or height falls back to the own limits.
void PointLightBinding::SetRange(const float footprint[4], int32_t limit) {
    const bool hasArea = footprint[2] > footprint[0] && footprint[3] > footprint[1];
    for (int i = 0; i < 4; ++i) {
        if (!hasArea)
            clampLimits[i] = ownLimits[i];
        else if (i < 2)
            clampLimits[i] = std::max(footprint[i], ownLimits[i]);
        else
            clampLimits[i] = std::min(footprint[i], ownLimits[i]);
    }
    // A negative limit counts as 0. The limit itself is not capped, but the level derived from it
    // is: a limit of 7 stays 7 and selects level 3.
    lightLimit = std::max(limit, 0);
    // The index map keeps one block of tiles a level: the model's level picks it.
    level = static_cast<float>(std::min(lightLimit, 3));
}

// Only the map is dropped. The unit from the constructor is kept, so binding works again once a
// new index map is set.
void PointLightBinding::Destroy() {
    indicesMap = BoundTexture{0, 0x0DE1};
}

// Fills each bit of the set exactly once, so no slot is left empty. Bits without a case get a
// default handler and are installed as not handled.
ViewEffects::ViewEffects(RenderFeatureSet& set, Renderer* renderer, TextureUnitPool* units,
                         RenderTargetPool* targets) {
    set.enabled = set.handled = set.active = set.initialised = ShaderFeatureSet();
    for (int bit = 0; bit < RenderFeatureSet::kBits; ++bit) {
        std::unique_ptr<UniformBlock> handler;
        switch (bit) {
            case kFeatureDebugEmissiveScale:
                handler = std::make_unique<DebugEmissiveEffect>(renderer, units);
                break;
            case kFeatureDebugTexelDensity:
                handler = std::make_unique<DebugTexelDensityEffect>(renderer, units);
                break;
            case kFeatureDeferredShadows:
                handler = std::make_unique<ShadowBufferBinding>(renderer, units);
                break;
            case kFeatureSunlightDirectLighting:
                handler = std::make_unique<Sunlight>(renderer, units);
                break;
            case kFeatureSunlightShadows:
                // Its atlas makes the four cascade passes its pass slots name.
                handler = std::make_unique<SunlightShadows>(renderer, units);
                break;
            case kFeatureCaustics:
                handler = std::make_unique<CausticsEffect>(renderer, units, targets);
                break;
            case kFeatureLightScattering:
                handler = std::make_unique<SimpleScattering>(renderer, units);
                break;
            case kFeatureVolumetricScattering:
                handler = std::make_unique<VolumetricFogEffect>(renderer, units, targets);
                break;
            case kFeatureGlobalEnvironmentMapping:
                handler = std::make_unique<EnvironmentMapBinding>(renderer, units);
                break;
            case kFeatureFogDistance:
                handler = std::make_unique<DistanceFog>(renderer, units);
                break;
            case kFeatureViewTransforms:
                handler = std::make_unique<ViewTransforms>(renderer, units);
                break;
            case kFeatureVertexTransforms2d:
                handler = std::make_unique<ScreenProjectionOverride>(renderer, units);
                break;
            case kFeatureClipPlane:
                handler = std::make_unique<ClipPlane>(renderer, units);
                break;
            case kFeatureViewportLookupScale:
                handler = std::make_unique<ViewportLookupScale>(renderer, units);
                break;
            case kFeatureReflection:
                handler = std::make_unique<ReflectionBinding>(renderer, units, targets);
                break;
            case kFeatureRefraction:
                handler = std::make_unique<RefractionBinding>(renderer, units);
                break;
            case kFeatureSsao:
                handler = std::make_unique<SsaoBinding>(renderer, units);
                break;
            default:
                break;
        }
        // Has to be read before the default handler is filled in; afterwards the pointer is never
        // null, and every bit would count as handled.
        const bool handledBit = handler != nullptr;
        if (!handledBit) handler = std::make_unique<DefaultFeatureHandler>();
        set.Install(bit, std::move(handler), handledBit);
    }
}

}  // namespace kel

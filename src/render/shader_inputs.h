// The renderer's shader inputs: one immutable descriptor per uniform and
// attribute name the scene code sets or binds (the name, its FNV-1a hash, its
// data type and semantic) and the fixed vertex layouts of the renderer's own
// geometry. Descriptors are constants; the layouts are built once by
// `UniformNameTable::Init` before the first frame and only read afterwards,
// from any thread. The program types' sources and their feature sets are the
// shader library's table (`ShaderSourceTable`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/buffers/vertex_layout.h"
#include "gl/device/uniform_name.h"

namespace kel {

// Declares one compile-time descriptor for each shader input name and the access points to the
// tables built from them. Scene code refers to a uniform through its constant in `Uniforms`, which
// settles the spelling and the data type in one place, while set-up code that only has a string
// goes through `UniformNameTable::FindUniform`. Attributes are reached through their table, and
// geometry picks its vertex layout by a `FixedVertexLayout` value. The constants here, the two
// counts and the enum order are mirrored by arrays in shader_inputs.cpp, so a change on one side
// needs the same change on the other.
constexpr size_t kUniformCount = 162;
// Both counts are the declared sizes of the tables. An extra table row without a higher count
// fails to compile, but a higher uniform count without its row compiles and leaves a null pointer
// at the end, which the scan in `FindUniform` would dereference.
constexpr size_t kAttributeCount = 56;

// The uniform descriptors by their GLSL names. "uZBufferParams" is there
// twice: as a vec3 of the scene transforms and (uZBufferParams4) as the vec4
// of the volumetric fog; both hash alike, so they share a cache entry.
namespace Uniforms {
// `inline constexpr` gives each descriptor a single object and address across all source files
// that include this header, so pointers to it can be compared. It is also initialised at compile
// time, which lets static initialisers elsewhere use it. The string is what is matched against the
// GLSL source, so it must follow the shader's spelling and case, while the C++ identifier is free
// to differ.
inline constexpr UniformName uModelMatrix{"uModelMatrix", kDataMat4};
inline constexpr UniformName uViewMatrix{"uViewMatrix", kDataMat4};
inline constexpr UniformName uInvViewMatrix{"uInvViewMatrix", kDataMat4};
inline constexpr UniformName uProjectionMatrix{"uProjectionMatrix", kDataMat4};
inline constexpr UniformName uInvProjectionMatrix{"uInvProjectionMatrix", kDataMat4};
inline constexpr UniformName uViewProjMatrix{"uViewProjMatrix", kDataMat4};
inline constexpr UniformName uInvViewProjMatrix{"uInvViewProjMatrix", kDataMat4};
// Listed before its vec4 namesake in the uniform table, so this is the one a lookup of
// "uZBufferParams" returns.
inline constexpr UniformName uZBufferParams{"uZBufferParams", kDataFloat3};
inline constexpr UniformName uSceneProjectionMatrix{"uSceneProjectionMatrix", kDataMat4};
inline constexpr UniformName uSceneInvViewMatrix{"uSceneInvViewMatrix", kDataMat4};
inline constexpr UniformName uSceneInvProjMatrix{"uSceneInvProjMatrix", kDataMat4};
inline constexpr UniformName uSceneInvViewProjMatrix{"uSceneInvViewProjMatrix", kDataMat4};
inline constexpr UniformName uInvSunDirection{"uInvSunDirection", kDataFloat3};
inline constexpr UniformName uSunColour{"uSunColour", kDataFloat3};
inline constexpr UniformName uAntiSunColour{"uAntiSunColour", kDataFloat3};
inline constexpr UniformName uAmbientColour{"uAmbientColour", kDataFloat3};
inline constexpr UniformName uSpecularFactor{"uSpecularFactor", kDataFloat};
// Maps and textures are declared as integers because GL sets a sampler uniform to the number of a
// texture unit, not to the name of the texture object.
inline constexpr UniformName uDiffuseMap{"uDiffuseMap", kDataInteger};
inline constexpr UniformName uGlobalEnvironmentMap{"uGlobalEnvironmentMap", kDataInteger};
inline constexpr UniformName uAtlasMeta{"uAtlasMeta", kDataFloat4};
inline constexpr UniformName uTextureAtlas{"uTextureAtlas", kDataInteger};
inline constexpr UniformName uTextureAtlasSettings{"uTextureAtlasSettings", kDataInteger};
inline constexpr UniformName uTextureAnimationTime{"uTextureAnimationTime", kDataFloat};
inline constexpr UniformName uAlphaTestThreshold{"uAlphaTestThreshold", kDataFloat};
// The type describes a single vec4. The descriptor is given no array length, so code that uploads
// several elements has to supply the count itself.
inline constexpr UniformName uBoneTransforms{"uBoneTransforms", kDataFloat4};
inline constexpr UniformName uLabelDeltas{"uLabelDeltas", kDataFloat4};
inline constexpr UniformName uBillboardLabelTransforms{"uBillboardLabelTransforms", kDataFloat4};
inline constexpr UniformName uSunlightViewMatrix{"uSunlightViewMatrix", kDataMat4};
// `FillShadowBlock` fills the field of the same name with the far ends of the cascades: x is the
// end of the first one and w the end of the fourth. The start of the first cascade is not
// included.
inline constexpr UniformName uCascadeFrustumViewDepths{"uCascadeFrustumViewDepths", kDataFloat4};
// In the matching field of `FillShadowBlock`, x is the size of one atlas texel in texture
// coordinates, z the caller's fade value and w the number of cascades, stored as a float.
inline constexpr UniformName uMappingParams{"uMappingParams", kDataFloat4};
// The matching block field holds the distance where fading starts, the shadow distance, the
// reciprocal of the span between them and the atlas texel size. Having the reciprocal ready lets a
// shader get the fade by a subtraction and a multiplication: with a start of 8000 and an end of
// 10000, depth 9000 gives 1000 / 2000 = 0.5.
inline constexpr UniformName uSunlightFadeAttenParams{"uSunlightFadeAttenParams", kDataFloat4};
// Together with `uSunlightProjTexMatOffset` this stands in for a full matrix per cascade: the
// block carries the diagonal as the scale and the translation row as the offset, so a light-space
// position is mapped by one multiplication and one addition.
inline constexpr UniformName uSunlightProjTexMatScale{"uSunlightProjTexMatScale", kDataFloat4};
inline constexpr UniformName uSunlightProjTexMatOffset{"uSunlightProjTexMatOffset", kDataFloat4};
inline constexpr UniformName uSunlightViewProjTexMatrix{"uSunlightViewProjTexMatrix", kDataMat4};
// `FillShadowBlock` stores the squared radius in w, so a containment test compares it with a
// squared distance and needs no square root.
inline constexpr UniformName uCascadeWorldBoundingSpheres{"uCascadeWorldBoundingSpheres", kDataFloat4};
// Despite the names, the minimum and maximum extents are not the two corners of one rectangle. In
// the block each is a whole rectangle, as left, top, right and bottom in v order: this one is the
// cascade's quadrant shrunk by one texel on each side, and `uCascadeMaxAtlasExtents` is the full
// quadrant.
inline constexpr UniformName uCascadeMinAtlasExtents{"uCascadeMinAtlasExtents", kDataFloat4};
inline constexpr UniformName uCascadeMaxAtlasExtents{"uCascadeMaxAtlasExtents", kDataFloat4};
// One component per cascade, 1 for those in use and 0 for the rest; three cascades give (1, 1, 1,
// 0).
inline constexpr UniformName uCascadeSplitSelectionFlags{"uCascadeSplitSelectionFlags", kDataFloat4};
inline constexpr UniformName uLowShadowQualityDepth{"uLowShadowQualityDepth", kDataFloat};
inline constexpr UniformName uShadowQuality{"uShadowQuality", kDataFloat};
inline constexpr UniformName uCascadeViewportScale{"uCascadeViewportScale", kDataFloat};
inline constexpr UniformName uSunlightShadowMap{"uSunlightShadowMap", kDataInteger};
inline constexpr UniformName uSunlightShadowTranslucencyMap{"uSunlightShadowTranslucencyMap", kDataInteger};
inline constexpr UniformName uSunlightShadowCascadeSelection{"uSunlightShadowCascadeSelection", kDataInteger};
inline constexpr UniformName uShadowBuffer{"uShadowBuffer", kDataInteger};
inline constexpr UniformName uPointLightPositions{"uPointLightPositions", kDataFloat4};
inline constexpr UniformName uPointLightColours{"uPointLightColours", kDataFloat4};
inline constexpr UniformName uPointLightCount{"uPointLightCount", kDataFloat};
inline constexpr UniformName uFogColour{"uFogColour", kDataFloat4};
inline constexpr UniformName uFogParams{"uFogParams", kDataFloat4};
inline constexpr UniformName uGlobalEnvironmentMappingParams{"uGlobalEnvironmentMappingParams", kDataFloat4};
inline constexpr UniformName uHorizonColourFalloff{"uHorizonColourFalloff", kDataFloat4};
inline constexpr UniformName uBetaDashR{"uBetaDashR", kDataFloat3};
inline constexpr UniformName uBetaDashM{"uBetaDashM", kDataFloat3};
inline constexpr UniformName uExtinctionC{"uExtinctionC", kDataFloat3};
inline constexpr UniformName uMieGCoefficients{"uMieGCoefficients", kDataFloat4};
inline constexpr UniformName uOutscatteringAmount{"uOutscatteringAmount", kDataFloat3};
inline constexpr UniformName uInscatteringAmount{"uInscatteringAmount", kDataFloat3};
inline constexpr UniformName uScatteringTintColour{"uScatteringTintColour", kDataFloat3};
inline constexpr UniformName uScatteringParameters{"uScatteringParameters", kDataFloat4};
inline constexpr UniformName uScatteringBoundary{"uScatteringBoundary", kDataFloat4};
inline constexpr UniformName uIrradianceSHCoefs{"uIrradianceSHCoefs", kDataFloat4};
inline constexpr UniformName uReflectionMap{"uReflectionMap", kDataInteger};
inline constexpr UniformName uRefractionMap{"uRefractionMap", kDataInteger};
inline constexpr UniformName uRefractionDepth{"uRefractionDepth", kDataInteger};
inline constexpr UniformName uRefractionParams{"uRefractionParams", kDataFloat4};
inline constexpr UniformName uRefractionViewportLookupScale{"uRefractionViewportLookupScale", kDataFloat4};
inline constexpr UniformName uCausticsMap{"uCausticsMap", kDataInteger};
inline constexpr UniformName uCausticsMapSize{"uCausticsMapSize", kDataFloat2};
inline constexpr UniformName uCausticsComputeResolution{"uCausticsComputeResolution", kDataFloat2};
inline constexpr UniformName uCausticsPlaneHeight{"uCausticsPlaneHeight", kDataFloat};
inline constexpr UniformName uCausticsViewProjMatrix{"uCausticsViewProjMatrix", kDataMat4};
inline constexpr UniformName uCausticsScale{"uCausticsScale", kDataFloat};
inline constexpr UniformName uCausticsRefractionScale{"uCausticsRefractionScale", kDataFloat};
inline constexpr UniformName uCausticsFade{"uCausticsFade", kDataFloat4};
inline constexpr UniformName uCausticsOverWaterFade{"uCausticsOverWaterFade", kDataFloat2};
inline constexpr UniformName uViewportLookupScale{"uViewportLookupScale", kDataFloat4};
inline constexpr UniformName uTexelSize{"uTexelSize", kDataFloat2};
inline constexpr UniformName uCoordOffset{"uCoordOffset", kDataFloat2};
inline constexpr UniformName uCoordScale{"uCoordScale", kDataFloat2};
inline constexpr UniformName uReproject{"uReproject", kDataFloat};
inline constexpr UniformName uClipPlane{"uClipPlane", kDataFloat4};
inline constexpr UniformName uPointLightIndicesMap{"uPointLightIndicesMap", kDataInteger};
inline constexpr UniformName uPointLightIndicesLevel{"uPointLightIndicesLevel", kDataFloat};
inline constexpr UniformName uPointLightIndicesClampLimits{"uPointLightIndicesClampLimits", kDataFloat4};
inline constexpr UniformName uPointLightData{"uPointLightData", kDataFloat4};
inline constexpr UniformName uSkyBoxMap1{"uSkyBoxMap1", kDataInteger};
inline constexpr UniformName uSkyBoxMap2{"uSkyBoxMap2", kDataInteger};
inline constexpr UniformName uSkyBoxInterpolant{"uSkyBoxInterpolant", kDataFloat};
inline constexpr UniformName uSkyBoxUseFirst{"uSkyBoxUseFirst", kDataInteger};
inline constexpr UniformName uSkyBoxUseSecond{"uSkyBoxUseSecond", kDataInteger};
inline constexpr UniformName uExposure{"uExposure", kDataFloat};
inline constexpr UniformName uParams{"uParams", kDataFloat4};
inline constexpr UniformName uZFar{"uZFar", kDataFloat};
inline constexpr UniformName uMinSamples{"uMinSamples", kDataFloat};
inline constexpr UniformName uBaseSamples{"uBaseSamples", kDataFloat};
inline constexpr UniformName uSSAOMap{"uSSAOMap", kDataInteger};
inline constexpr UniformName uGeometryAwareBlurParams{"uGeometryAwareBlurParams", kDataFloat2};
// Spelt "Color" while most names here use "Colour". The text is hashed and compared exactly, so
// making the spelling uniform here alone would stop the name from matching.
inline constexpr UniformName uColorTexture{"uColorTexture", kDataInteger};
inline constexpr UniformName uNormalTexture{"uNormalTexture", kDataInteger};
inline constexpr UniformName uDepthTexture{"uDepthTexture", kDataInteger};
inline constexpr UniformName uNoiseTexture{"uNoiseTexture", kDataInteger};
inline constexpr UniformName uInverseNoiseTexSize{"uInverseNoiseTexSize", kDataFloat2};
inline constexpr UniformName uSSAOTexture{"uSSAOTexture", kDataInteger};
inline constexpr UniformName uCameraPosition{"uCameraPosition", kDataFloat3};
inline constexpr UniformName uTick{"uTick", kDataFloat};
inline constexpr UniformName uTextureStep{"uTextureStep", kDataFloat2};
inline constexpr UniformName uTint{"uTint", kDataFloat4};
inline constexpr UniformName uFade{"uFade", kDataFloat};
inline constexpr UniformName uGridSize{"uGridSize", kDataFloat};
inline constexpr UniformName uVertexScale{"uVertexScale", kDataFloat};
inline constexpr UniformName sTexture{"sTexture", kDataInteger};
inline constexpr UniformName uWaterFeatureFlags{"uWaterFeatureFlags", kDataFloat4};
inline constexpr UniformName uWaterTickFadeFoamScaleFoamDepth{"uWaterTickFadeFoamScaleFoamDepth",
                                                              kDataFloat4};
// This and `uWaterUVRotationMatrix` are mat3, while the other matrix descriptors are mat4. GL
// refuses a matrix upload whose size differs from the uniform's declaration, so the two kinds
// cannot be exchanged.
inline constexpr UniformName uWaterRotMatrix{"uWaterRotMatrix", kDataMat3};
inline constexpr UniformName uWaterUVRotationMatrix{"uWaterUVRotationMatrix", kDataMat3};
inline constexpr UniformName uWaterFlow_FlowSpeedInv_YTranslate{"uWaterFlow_FlowSpeedInv_YTranslate",
                                                                kDataFloat4};
inline constexpr UniformName uWaterColour{"uWaterColour", kDataFloat4};
inline constexpr UniformName uWaterWaveHeight_WaveLengthInv_GridRes_EdgeFadeSize{
    "uWaterWaveHeight_WaveLengthInv_GridRes_EdgeFadeSize", kDataFloat4};
inline constexpr UniformName uWaterFlowMeta{"uWaterFlowMeta", kDataFloat4};
inline constexpr UniformName uWaterFoamScale{"uWaterFoamScale", kDataFloat};
inline constexpr UniformName uWaterDepthFadeAlphaInv_FadeWaveHeightInv_Offset{
    "uWaterDepthFadeAlphaInv_FadeWaveHeightInv_Offset", kDataFloat3};
inline constexpr UniformName uWaterDepthFoam{"uWaterDepthFoam", kDataFloat};
inline constexpr UniformName uWaterDepthFoamRGBA{"uWaterDepthFoamRGBA", kDataFloat4};
inline constexpr UniformName uWaterReflectionStrength{"uWaterReflectionStrength", kDataFloat};
inline constexpr UniformName uWaterNormalMapStrengthRef{"uWaterNormalMapStrengthRef", kDataFloat};
inline constexpr UniformName uWaterNormalMapStrengthEnv{"uWaterNormalMapStrengthEnv", kDataFloat};
inline constexpr UniformName uWaterNormalBRDFParams{"uWaterNormalBRDFParams", kDataFloat4};
inline constexpr UniformName uWaterSpecularColour{"uWaterSpecularColour", kDataFloat3};
inline constexpr UniformName uWaterMaskStrength{"uWaterMaskStrength", kDataFloat};
inline constexpr UniformName uWaterReflectionMapContribution{"uWaterReflectionMapContribution", kDataFloat};
inline constexpr UniformName uWaterTextureFlow1{"uWaterTextureFlow1", kDataInteger};
inline constexpr UniformName uWaterTextureFlow2{"uWaterTextureFlow2", kDataInteger};
inline constexpr UniformName uWaterTextureFoam{"uWaterTextureFoam", kDataInteger};
inline constexpr UniformName uWaterTextureMask{"uWaterTextureMask", kDataInteger};
inline constexpr UniformName uWaterExtinctionColour{"uWaterExtinctionColour", kDataFloat3};
inline constexpr UniformName uWaterExtinctionStrength{"uWaterExtinctionStrength", kDataFloat};
inline constexpr UniformName sDepthTex{"sDepthTex", kDataInteger};
inline constexpr UniformName sDitherTex{"sDitherTex", kDataInteger};
inline constexpr UniformName sNoiseTex{"sNoiseTex", kDataInteger};
inline constexpr UniformName uMieG{"uMieG", kDataFloat4};
inline constexpr UniformName uMieGSky{"uMieGSky", kDataFloat4};
inline constexpr UniformName uVolumetricScatteringParameters{"uVolumetricScatteringParameters", kDataFloat4};
// An integer, whereas `uMinSamples`, `uBaseSamples` and `uPointLightCount` are floats. GL reports
// an error for an integer upload to a float uniform, so the type has to follow the shader's
// declaration and not the meaning of the value.
inline constexpr UniformName uSampleCount{"uSampleCount", kDataInteger};
inline constexpr UniformName uTime{"uTime", kDataFloat};
inline constexpr UniformName uVolumetricLitFogColour{"uVolumetricLitFogColour", kDataFloat3};
inline constexpr UniformName uVolumetricUnlitFogColour{"uVolumetricUnlitFogColour", kDataFloat3};
inline constexpr UniformName uVolumetricDitherMat{"uVolumetricDitherMat", kDataMat4};
inline constexpr UniformName uGroundFogHeight_Falloff{"uGroundFogHeight_Falloff", kDataFloat4};
inline constexpr UniformName u3DNoiseFrequency_Strength{"u3DNoiseFrequency_Strength", kDataFloat4};
inline constexpr UniformName u3DNoiseWind_Power{"u3DNoiseWind_Power", kDataFloat4};
// The only descriptor whose identifier differs from its text. `FindUniform` never returns it,
// because the vec3 entry of the same text comes first, so code that needs the vec4 form must name
// this constant or take it from the table by position.
inline constexpr UniformName uZBufferParams4{"uZBufferParams", kDataFloat4};
inline constexpr UniformName uBilateralBlurDirectionAndDepthFalloff{"uBilateralBlurDirectionAndDepthFalloff",
                                                                    kDataFloat4};
inline constexpr UniformName sHalfResSourceTex{"sHalfResSourceTex", kDataInteger};
inline constexpr UniformName sHalfResDepthTex{"sHalfResDepthTex", kDataInteger};
inline constexpr UniformName uParticleInvSoftScale{"uParticleInvSoftScale", kDataFloat};
inline constexpr UniformName uDebugInstanceColour{"uDebugInstanceColour", kDataFloat4};
inline constexpr UniformName uDebugTexelDensity{"uDebugTexelDensity", kDataFloat4};
inline constexpr UniformName uDebugEmissiveScale{"uDebugEmissiveScale", kDataFloat};
inline constexpr UniformName uDebugEmissiveMaskMultiplier{"uDebugEmissiveMaskMultiplier", kDataFloat};
inline constexpr UniformName uStippleTransparencyClipNearParams{"uStippleTransparencyClipNearParams",
                                                                kDataFloat2};
inline constexpr UniformName uStippleTransparencyClipFarParams{"uStippleTransparencyClipFarParams",
                                                               kDataFloat2};
}  // namespace Uniforms

// The renderer's geometry layouts.
enum FixedVertexLayout : uint32_t {
    // The values index both the element lists and the built layouts, so the order here and the row
    // order of `kLayoutLists` must change together.
    kLayoutEnvironmentMap = 0,  // aPos, aTexCoord
    kLayoutCascadeIndex,        // aPos, aCascadeIndex, aDummy0
    kLayoutColoured,            // aPos, aColour
    // Has the same inputs as `kLayoutEnvironmentMap` but is a separate entry with its own layout
    // object, so either can change without touching the other.
    kLayoutTextured,            // aPos, aTexCoord
    kLayoutTexturedColoured,    // aPos, aTexCoord, aColour
    kLayoutFourTexCoords,       // aPos, aTexCoord0-3, aTexBlendWeights, aColour
    // Equals 6, the number of layouts above, and sizes the arrays. It must stay last and is not
    // itself a valid argument to `Layout` or `LayoutElements`.
    kFixedVertexLayoutCount,
};

// A plain holder for static functions; there is no instance state, and the tables behind it are
// shared by the whole process.
struct UniformNameTable {
    // Builds the fixed layouts; later calls do nothing.
    static void Init();

    // The 162 uniform descriptors in declaration order.
    static const UniformName* const* Uniforms();
    // The 56 attribute descriptors, grouped by semantic.
    static const UniformName* Attributes();
    // The first uniform descriptor of that name, or null (a set-up lookup,
    // never a draw-time one).
    static const UniformName* FindUniform(const char* name);

    // Calls `Init` first, so it works without an explicit set-up call. The reference points into a
    // static table and can be kept, and repeated calls with the same value return the same object.
    static const VertexLayout& Layout(FixedVertexLayout which);
    // Gives the raw element list a layout is built from, without building anything. The number of
    // elements goes to `count` unless that is null.
    static const VertexElement* LayoutElements(FixedVertexLayout which, uint32_t* count);
};

// The defaults "SimpleScattering" and "DistanceFog" start from.
struct ScatteringFogDefaults {
    float outscattering[3];
    float inscattering[3];
    float tint[3];
    // Both components default to 100000, so the default range has no width: their difference is 0
    // and cannot serve as a divisor until other values are set.
    float fogRange[2];
    float fogColour[4];
};
// The values are matched to the fields by position. The first three fields are all `float[3]`, so
// reordering them in the struct would compile and silently swap the defaults. The fog colour is
// black with an alpha of 1.
inline constexpr ScatteringFogDefaults kScatteringFogDefaults = {{0.3f, 0.3f, 0.3f},
                                                                 {0.3f, 0.3f, 0.5f},
                                                                 {0.6f, 0.6f, 0.6f},
                                                                 {100000.0f, 100000.0f},
                                                                 {0.0f, 0.0f, 0.0f, 1.0f}};

}  // namespace kel

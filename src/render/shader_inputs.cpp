// The shader input descriptor tables and the fixed vertex layouts, in the
// orders the renderer keeps them.
#include "render/shader_inputs.h"

#include <cstring>
#include <mutex>

namespace kel {

namespace {

// Puts the uniform descriptors, the attribute descriptors and the fixed vertex layouts into arrays
// that callers can walk or index. The uniform table holds pointers to the header's constants, so
// an entry and its `Uniforms::` name are the same object. The layouts start as constexpr element
// lists; `Init` hands each list to a `VertexLayout` under a once flag, and `Layout` runs `Init`
// itself before it returns one. The descriptor tables and the raw element lists need no set-up.
// `FindUniform` scans the uniform table in order, so where two entries share a name the earlier
// one wins.
const UniformName* const kUniformTable[kUniformCount] = {
    &Uniforms::uModelMatrix,
    &Uniforms::uViewMatrix,
    &Uniforms::uInvViewMatrix,
    &Uniforms::uProjectionMatrix,
    &Uniforms::uInvProjectionMatrix,
    &Uniforms::uViewProjMatrix,
    &Uniforms::uInvViewProjMatrix,
    &Uniforms::uZBufferParams,
    &Uniforms::uSceneProjectionMatrix,
    &Uniforms::uSceneInvViewMatrix,
    &Uniforms::uSceneInvProjMatrix,
    &Uniforms::uSceneInvViewProjMatrix,
    &Uniforms::uInvSunDirection,
    &Uniforms::uSunColour,
    &Uniforms::uAntiSunColour,
    &Uniforms::uAmbientColour,
    &Uniforms::uSpecularFactor,
    &Uniforms::uDiffuseMap,
    &Uniforms::uGlobalEnvironmentMap,
    &Uniforms::uAtlasMeta,
    &Uniforms::uTextureAtlas,
    &Uniforms::uTextureAtlasSettings,
    &Uniforms::uTextureAnimationTime,
    &Uniforms::uAlphaTestThreshold,
    &Uniforms::uBoneTransforms,
    &Uniforms::uLabelDeltas,
    &Uniforms::uBillboardLabelTransforms,
    &Uniforms::uSunlightViewMatrix,
    &Uniforms::uCascadeFrustumViewDepths,
    &Uniforms::uMappingParams,
    &Uniforms::uSunlightFadeAttenParams,
    &Uniforms::uSunlightProjTexMatScale,
    &Uniforms::uSunlightProjTexMatOffset,
    &Uniforms::uSunlightViewProjTexMatrix,
    &Uniforms::uCascadeWorldBoundingSpheres,
    &Uniforms::uCascadeMinAtlasExtents,
    &Uniforms::uCascadeMaxAtlasExtents,
    &Uniforms::uCascadeSplitSelectionFlags,
    &Uniforms::uLowShadowQualityDepth,
    &Uniforms::uShadowQuality,
    &Uniforms::uCascadeViewportScale,
    &Uniforms::uSunlightShadowMap,
    &Uniforms::uSunlightShadowTranslucencyMap,
    &Uniforms::uSunlightShadowCascadeSelection,
    &Uniforms::uShadowBuffer,
    &Uniforms::uPointLightPositions,
    &Uniforms::uPointLightColours,
    &Uniforms::uPointLightCount,
    &Uniforms::uFogColour,
    &Uniforms::uFogParams,
    &Uniforms::uGlobalEnvironmentMappingParams,
    &Uniforms::uHorizonColourFalloff,
    &Uniforms::uBetaDashR,
    &Uniforms::uBetaDashM,
    &Uniforms::uExtinctionC,
    &Uniforms::uMieGCoefficients,
    &Uniforms::uOutscatteringAmount,
    &Uniforms::uInscatteringAmount,
    &Uniforms::uScatteringTintColour,
    &Uniforms::uScatteringParameters,
    &Uniforms::uScatteringBoundary,
    &Uniforms::uIrradianceSHCoefs,
    &Uniforms::uReflectionMap,
    &Uniforms::uRefractionMap,
    &Uniforms::uRefractionDepth,
    &Uniforms::uRefractionParams,
    &Uniforms::uRefractionViewportLookupScale,
    &Uniforms::uCausticsMap,
    &Uniforms::uCausticsMapSize,
    &Uniforms::uCausticsComputeResolution,
    &Uniforms::uCausticsPlaneHeight,
    &Uniforms::uCausticsViewProjMatrix,
    &Uniforms::uCausticsScale,
    &Uniforms::uCausticsRefractionScale,
    &Uniforms::uCausticsFade,
    &Uniforms::uCausticsOverWaterFade,
    &Uniforms::uViewportLookupScale,
    &Uniforms::uTexelSize,
    &Uniforms::uCoordOffset,
    &Uniforms::uCoordScale,
    &Uniforms::uReproject,
    &Uniforms::uClipPlane,
    &Uniforms::uPointLightIndicesMap,
    &Uniforms::uPointLightIndicesLevel,
    &Uniforms::uPointLightIndicesClampLimits,
    &Uniforms::uPointLightData,
    &Uniforms::uSkyBoxMap1,
    &Uniforms::uSkyBoxMap2,
    &Uniforms::uSkyBoxInterpolant,
    &Uniforms::uSkyBoxUseFirst,
    &Uniforms::uSkyBoxUseSecond,
    &Uniforms::uExposure,
    &Uniforms::uParams,
    &Uniforms::uZFar,
    &Uniforms::uMinSamples,
    &Uniforms::uBaseSamples,
    &Uniforms::uSSAOMap,
    &Uniforms::uGeometryAwareBlurParams,
    &Uniforms::uColorTexture,
    &Uniforms::uNormalTexture,
    &Uniforms::uDepthTexture,
    &Uniforms::uNoiseTexture,
    &Uniforms::uInverseNoiseTexSize,
    &Uniforms::uSSAOTexture,
    &Uniforms::uCameraPosition,
    &Uniforms::uTick,
    &Uniforms::uTextureStep,
    &Uniforms::uTint,
    &Uniforms::uFade,
    &Uniforms::uGridSize,
    &Uniforms::uVertexScale,
    &Uniforms::sTexture,
    &Uniforms::uWaterFeatureFlags,
    &Uniforms::uWaterTickFadeFoamScaleFoamDepth,
    &Uniforms::uWaterRotMatrix,
    &Uniforms::uWaterUVRotationMatrix,
    &Uniforms::uWaterFlow_FlowSpeedInv_YTranslate,
    &Uniforms::uWaterColour,
    &Uniforms::uWaterWaveHeight_WaveLengthInv_GridRes_EdgeFadeSize,
    &Uniforms::uWaterFlowMeta,
    &Uniforms::uWaterFoamScale,
    &Uniforms::uWaterDepthFadeAlphaInv_FadeWaveHeightInv_Offset,
    &Uniforms::uWaterDepthFoam,
    &Uniforms::uWaterDepthFoamRGBA,
    &Uniforms::uWaterReflectionStrength,
    &Uniforms::uWaterNormalMapStrengthRef,
    &Uniforms::uWaterNormalMapStrengthEnv,
    &Uniforms::uWaterNormalBRDFParams,
    &Uniforms::uWaterSpecularColour,
    &Uniforms::uWaterMaskStrength,
    &Uniforms::uWaterReflectionMapContribution,
    &Uniforms::uWaterTextureFlow1,
    &Uniforms::uWaterTextureFlow2,
    &Uniforms::uWaterTextureFoam,
    &Uniforms::uWaterTextureMask,
    &Uniforms::uWaterExtinctionColour,
    &Uniforms::uWaterExtinctionStrength,
    &Uniforms::sDepthTex,
    &Uniforms::sDitherTex,
    &Uniforms::sNoiseTex,
    &Uniforms::uMieG,
    &Uniforms::uMieGSky,
    &Uniforms::uVolumetricScatteringParameters,
    &Uniforms::uSampleCount,
    &Uniforms::uTime,
    &Uniforms::uVolumetricLitFogColour,
    &Uniforms::uVolumetricUnlitFogColour,
    &Uniforms::uVolumetricDitherMat,
    &Uniforms::uGroundFogHeight_Falloff,
    &Uniforms::u3DNoiseFrequency_Strength,
    &Uniforms::u3DNoiseWind_Power,
    &Uniforms::uZBufferParams4,
    &Uniforms::uBilateralBlurDirectionAndDepthFalloff,
    &Uniforms::sHalfResSourceTex,
    &Uniforms::sHalfResDepthTex,
    &Uniforms::uParticleInvSoftScale,
    &Uniforms::uDebugInstanceColour,
    &Uniforms::uDebugTexelDensity,
    &Uniforms::uDebugEmissiveScale,
    &Uniforms::uDebugEmissiveMaskMultiplier,
    &Uniforms::uStippleTransparencyClipNearParams,
    &Uniforms::uStippleTransparencyClipFarParams,
};

// Entries are stored by value here, not by pointer as in the uniform table. A name alone does not
// identify one: `aVertexPosition` appears five times with five different type codes, and `aDummy0`
// to `aDummy3` appear twice each, so a match has to look at the type too. The semantic groups are
// contiguous: positions at 0 to 11, normals at 12 to 17, the tangent at 18, generics at 19 to 41,
// colours at 42 and 43, texture coordinates at 44 to 47 and disabled entries at 48 to 55. An
// insertion shifts the index of everything after it.
const UniformName kAttributeTable[kAttributeCount] = {
    UniformName("aVertexPosition2D", 14, false, kInputPosition),
    UniformName("aVertexPosition", 15, false, kInputPosition),
    UniformName("aVertexPosition", 7, false, kInputPosition),
    UniformName("aVertexPosition", 16, false, kInputPosition),
    UniformName("aVertexPositionDepthOffset", 16, false, kInputPosition),
    UniformName("aVertexPosition2D", 1, false, kInputPosition),
    UniformName("aVertexPosition", 2, false, kInputPosition),
    UniformName("aVertexPosition", 3, false, kInputPosition),
    UniformName("aVertexPositionDepthOffset", 3, false, kInputPosition),
    UniformName("aVertexPosition_BoneLabel", 16, false, kInputPosition),
    UniformName("aVertexPosition_Size", 3, false, kInputPosition),
    UniformName("aWaterPosition_Depth", 16, false, kInputPosition),
    UniformName("aVertexNormal", 2, false, kInputNormal),
    UniformName("aVertexNormal", 15, true, kInputNormal),
    UniformName("aVertexNormal", 7, true, kInputNormal),
    UniformName("aVertexNormal_FogProportion", 3, false, kInputNormal),
    UniformName("aVertexNormal_FogProportion", 8, true, kInputNormal),
    UniformName("aVertexNormal_BatchFlags", 8, true, kInputNormal),
    UniformName("aVertexTangent", 8, true, kInputTangent),
    UniformName("aSpecularFactor", 17, false, kInputGeneric),
    UniformName("aSpecular_NormalScale", 18, false, kInputGeneric),
    UniformName("aMaterialSettingsSlotXY3", 18, false, kInputGeneric),
    UniformName("aMaterialSettingsSlotXY_UV", 12, false, kInputGeneric),
    UniformName("aMaterialSettingsSlotXY_Rotation", 12, false, kInputGeneric),
    UniformName("aMaterialSettingsSlotXY_TilePositionXZ", 12, false, kInputGeneric),
    UniformName("aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 12, false, kInputGeneric),
    UniformName("aTextureSlot", 20, false, kInputGeneric),
    UniformName("aTextureScale", 12, false, kInputGeneric),
    UniformName("aTextureWeight", 12, false, kInputGeneric),
    UniformName("aTextureUse", 0, false, kInputGeneric),
    UniformName("aSamplerWrap_TilePosition", 12, false, kInputGeneric),
    UniformName("aSamplerWrap_Bone_Label", 12, false, kInputGeneric),
    UniformName("aTilePosition", 11, false, kInputGeneric),
    UniformName("aBone_Label_BatchFlags", 11, false, kInputGeneric),
    UniformName("aBone_Label_BillboardLabel", 11, false, kInputGeneric),
    UniformName("aRotation_UV", 11, false, kInputGeneric),
    UniformName("aMaterialProperties", 12, false, kInputGeneric),
    UniformName("aBillboardSize", 1, false, kInputGeneric),
    UniformName("aParticleSize", 1, false, kInputGeneric),
    UniformName("aParticleUV", 14, false, kInputGeneric),
    UniformName("aScatteringViewDirection", 2, false, kInputGeneric),
    UniformName("aWaterFlow", 14, false, kInputGeneric),
    UniformName("aVertexColour", 12, true, kInputColour),
    UniformName("aVertexColourUnwhitenedRGB_TilePositionLevel", 12, true, kInputColour),
    UniformName("aTextureUV", 1, false, kInputTexCoord),
    UniformName("aTextureUV", 26, false, kInputTexCoord),
    UniformName("aTextureUVAtlasMin", 14, true, kInputTexCoord),
    UniformName("aTextureUVAtlasExtents", 14, true, kInputTexCoord),
    UniformName("aDummy0", 17, false, kInputDisabled),
    UniformName("aDummy1", 17, false, kInputDisabled),
    UniformName("aDummy2", 17, false, kInputDisabled),
    UniformName("aDummy3", 17, false, kInputDisabled),
    UniformName("aDummy0", 9, false, kInputDisabled),
    UniformName("aDummy1", 9, false, kInputDisabled),
    UniformName("aDummy2", 9, false, kInputDisabled),
    UniformName("aDummy3", 9, false, kInputDisabled),
};

// These arrays have static storage, so the pointers kept in `kLayoutLists` and returned by
// `LayoutElements` stay valid for the whole run.
constexpr VertexElement kEnvironmentMapElements[] = {
    {0, "aPos", kDataFloat3, false, kInputPosition, 0},
    {0, "aTexCoord", kDataFloat2, false, kInputTexCoord, 0},
};
// The disabled `aDummy0` feeds no shader input. It pairs the 16-bit cascade index with a second
// 16-bit slot, so that the two fill four bytes and the floats of the next vertex stay aligned to
// four when the elements are packed in order.
constexpr VertexElement kCascadeIndexElements[] = {
    {0, "aPos", kDataFloat3, false, kInputPosition, 0},
    {0, "aCascadeIndex", kDataUshort1, false, kInputGeneric, 0},
    {0, "aDummy0", kDataUshort1, false, kInputDisabled, 0},
};
constexpr VertexElement kColouredElements[] = {
    {0, "aPos", kDataFloat3, false, kInputPosition, 0},
    {0, "aColour", kDataFloat4, false, kInputColour, 0},
};
constexpr VertexElement kTexturedElements[] = {
    {0, "aPos", kDataFloat3, false, kInputPosition, 0},
    {0, "aTexCoord", kDataFloat2, false, kInputTexCoord, 0},
};
constexpr VertexElement kTexturedColouredElements[] = {
    {0, "aPos", kDataFloat3, false, kInputPosition, 0},
    {0, "aTexCoord", kDataFloat2, false, kInputTexCoord, 0},
    {0, "aColour", kDataFloat4, false, kInputColour, 0},
};
// The last number of an element tells apart inputs that share a semantic: the four texture
// coordinates use 0 to 3, while the blend weights and the colour are each alone in theirs and use
// 0.
constexpr VertexElement kFourTexCoordElements[] = {
    {0, "aPos", kDataFloat3, false, kInputPosition, 0},
    {0, "aTexCoord0", kDataFloat2, false, kInputTexCoord, 0},
    {0, "aTexCoord1", kDataFloat2, false, kInputTexCoord, 1},
    {0, "aTexCoord2", kDataFloat2, false, kInputTexCoord, 2},
    {0, "aTexCoord3", kDataFloat2, false, kInputTexCoord, 3},
    {0, "aTexBlendWeights", kDataFloat4, false, kInputGeneric, 0},
    {0, "aColour", kDataFloat4, false, kInputColour, 0},
};

// Pairs an element list with its length, since the arrays differ in size and lose it once they are
// held as plain pointers.
struct LayoutList {
    const VertexElement* elements;
    // Written by hand in the table below, so it has to be changed together with the array. Too
    // large a value would make readers run past the end of the list; too small a value would drop
    // the last elements.
    uint32_t count;
};
// Indexed by `FixedVertexLayout`, so the rows must follow the order of that enum. For example
// `kLayoutTexturedColoured` is 4 and picks the fifth row, with three elements. A swapped pair
// would still compile and give geometry the wrong layout.
constexpr LayoutList kLayoutLists[kFixedVertexLayoutCount] = {
    {kEnvironmentMapElements, 2}, {kCascadeIndexElements, 3},     {kColouredElements, 2},
    {kTexturedElements, 2},       {kTexturedColouredElements, 3}, {kFourTexCoordElements, 7},
};

struct BuiltTables {
    // Filled by `Init` at the same indices as `kLayoutLists`; until then the entries are default
    // constructed.
    VertexLayout layouts[kFixedVertexLayoutCount];
};

// A function-local static is constructed on the first call, and C++ makes that thread-safe, so the
// tables do not depend on the order in which static objects of different source files are
// initialised.
BuiltTables& Tables() {
    static BuiltTables tables;
    return tables;
}

// The flag is a local static for the same reason as the tables: `Init` may be reached from another
// file's static initialiser. There must be just one flag, as it is what ties all callers of `Init`
// to a single build.
std::once_flag& InitOnce() {
    static std::once_flag once;
    return once;
}

}  // namespace

void UniformNameTable::Init() {
    // Threads that arrive while the build is running wait here until it is done, so on return the
    // layouts are complete and visible to the caller. If the build throws, the flag stays unset
    // and the next call tries again. The lambda goes to `Tables` directly: calling `Layout` from
    // inside it would enter the same flag again and deadlock.
    std::call_once(InitOnce(), [] {
        BuiltTables& t = Tables();
        for (uint32_t i = 0; i < kFixedVertexLayoutCount; ++i)
            t.layouts[i].SetElements(kLayoutLists[i].elements, kLayoutLists[i].count);
    });
}

const UniformName* const* UniformNameTable::Uniforms() {
    return kUniformTable;
}

const UniformName* UniformNameTable::Attributes() {
    return kAttributeTable;
}

// A linear scan over all the descriptors. `name` must be a null-terminated string and not null,
// because `strlen` reads it before any check.
const UniformName* UniformNameTable::FindUniform(const char* name) {
    // The terminator is left out of the hash. The result can only match if the descriptors hash
    // the same bytes in the same way.
    const uint64_t hash = Fnv1aHash32(name, std::strlen(name));
    // The hash comparison rejects nearly every entry cheaply; `strcmp` then settles it, as two
    // different names can have the same hash. "uZBufferParams" is in the table twice and yields
    // the vec3 entry, which comes first.
    for (const UniformName* u : kUniformTable)
        if (u->hash == hash && std::strcmp(u->text, name) == 0) return u;
    return nullptr;
}

// `which` is not range checked and must be below `kFixedVertexLayoutCount`.
const VertexLayout& UniformNameTable::Layout(FixedVertexLayout which) {
    // Makes the first use work even if nobody called `Init` earlier; afterwards this costs only
    // the check of the once flag.
    Init();
    return Tables().layouts[which];
}

// Reads only constexpr data, so unlike `Layout` it neither triggers nor waits for the build.
// `count` may be null when the caller needs just the pointer; `which` must be a real layout.
const VertexElement* UniformNameTable::LayoutElements(FixedVertexLayout which, uint32_t* count) {
    if (count != nullptr) *count = kLayoutLists[which].count;
    return kLayoutLists[which].elements;
}

}  // namespace kel

// Water fragment shader: reflection, refraction, caustics, foam, fog.
// Still to be written. It will provide main; GetEnvironmentMapReflection; it reads
// uCameraPosition, uCausticsMap, uCausticsMapSize, uCausticsScale, uClipPlane, uFogColour,
// uGlobalEnvironmentMap, uInvSunDirection, uMappingParams, uReflectionMap, uRefractionDepth,
// uRefractionMap, uSunColour, uSunlightShadowMap, uSunlightShadowTranslucencyMap,
// uSunlightViewMatrix, uViewportLookupScale, uWaterExtinctionColour, uWaterExtinctionStrength,
// uWaterFeatureFlags, uWaterNormalBRDFParams, uWaterReflectionMapContribution, uWaterTextureFlow1,
// uWaterTextureFlow2, uWaterTextureFoam, uWaterTickFadeFoamScaleFoamDepth, uZBufferParams; it
// reacts to CAUSTICS_COMPUTE, CAUSTICS_STENCIL, CLIP_PLANE_CLAMP, DEBUG_ALBEDO, DEBUG_NORMALS,
// DEBUG_SUNLIGHT_SHADOW_CASCADE, DEFERRED_SHADOWS, FOG_DISTANCE, GLOBAL_ENVIRONMENTMAPPING,
// LIGHT_SCATTERING, MYR_MOBILE, REFLECTION, REFRACTION, SPECULAR_LIGHTING,
// SUNLIGHT_DIRECT_LIGHTING, SUNLIGHT_SHADOWS, WATER_EXTINCTION, WATER_FOAM_MAP, WATER_NORMAL_MAPS,
// WATER_WAVES.
#include "Shared/TextureCompression.inc"
#include "Shared/Caustics.inc"
#include "Shared/DepthUtils.inc"
#include "Shared/NoiseUtils.inc"
#include "Shared/LightingUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "lighting/brdf/Fresnel.inc"

// Model fragment shader, physically based material variant (adds environment mapping and
// refraction).
// Still to be written. It will provide main; it reads uAlphaTestThreshold, uAmbientColour,
// uCameraPosition, uClipPlane, uDebugEmissiveMaskMultiplier, uDebugEmissiveScale,
// uDebugInstanceColour, uFogColour, uGlobalEnvironmentMap, uGlobalEnvironmentMappingParams,
// uInvSunDirection, uIrradianceSHCoefs, uMappingParams, uRefractionParams, uSSAOMap, uSunColour,
// uTextureAnimationTime, uTint, uViewMatrix, uViewportLookupScale, uVolumetricDitherMat; it reacts
// to ALBEDO_LIGHTING, AMBIENT_LIGHTING, CAUSTICS, CLIP_PLANE, COMPRESSED_NORMALS, DEBUG_ALBEDO,
// DEBUG_BITANGENTS, DEBUG_EMISSIVE_SCALE, DEBUG_FRESNEL, DEBUG_GEOMETRY_INSTANCE_COLOUR,
// DEBUG_NORMALS, DEBUG_POINTLIGHTS, DEBUG_QX7_EMISSIVE, DEBUG_QX7_METALNESS, DEBUG_QX7_ROUGHNESS,
// DEBUG_SUNLIGHT_SHADOW_CASCADE, DEBUG_TANGENTS, DEBUG_TEXEL_DENSITY, DEBUG_VERTEX_BONE_COLOUR,
// DEFERRED_SHADOWS, DIFFUSE_LIGHTING, FOG_DISTANCE, FORCE_OPAQUE, GLOBAL_ENVIRONMENTMAPPING,
// GOURAUD_SHADING, IRRADIANCE_LIGHTING, LIGHT_SCATTERING, PER_FRAGMENT_TANGENTS, POINT_LIGHTING,
// POINT_LIGHTING_VERTEX_DATA, PUSH_TO_FARPLANE, REFRACTION, SPECULAR_LIGHTING, SSAO,
// STIPPLE_TRANSPARENCY_ENABLED, SUNLIGHT_DIRECT_LIGHTING, SUNLIGHT_SHADOWS, TEXTURE_ALPHA_USAGE,
// TEXTURE_ATLAS, TINT, USE_NORMAL_MAP, VERTEX_COLOUR, VIEWPORTLOOKUPSCALE, VOLUMETRIC_SCATTERING.
#include "ConversionUtils.inc"
#include "Shared/Caustics.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/EnvMapping.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#include "Shared/LightingUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
#include "lighting/brdf/Fresnel.inc"
#include "lighting/Lighting.inc"

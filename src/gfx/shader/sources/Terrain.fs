// Terrain fragment shader.
// Still to be written. It will provide main; it reads uAmbientColour, uCameraPosition, uClipPlane,
// uFogColour, uInvSunDirection, uIrradianceSHCoefs, uMappingParams, uSSAOMap, uSunColour,
// uViewMatrix, uViewportLookupScale; it reacts to ALBEDO_LIGHTING, AMBIENT_LIGHTING, CAUSTICS,
// CLIP_PLANE, CLIP_PLANE_CLAMP, DEBUG_ALBEDO, DEBUG_BITANGENTS, DEBUG_EMISSIVE_MAP, DEBUG_NORMALS,
// DEBUG_POINTLIGHTS, DEBUG_QX7_EMISSIVE, DEBUG_QX7_METALNESS, DEBUG_QX7_ROUGHNESS,
// DEBUG_SPECULAR_MAP, DEBUG_SUNLIGHT_SHADOW_CASCADE, DEBUG_TANGENTS, DEBUG_TEXEL_DENSITY,
// DEFERRED_SHADOWS, DIFFUSE_LIGHTING, FOG_DISTANCE, IRRADIANCE_LIGHTING, LIGHT_SCATTERING,
// NORMAL_MAP, OGLES2_BACKEND, POINT_LIGHTING, SPECULAR_LIGHTING, SSAO,
// STIPPLE_TRANSPARENCY_ENABLED, SUNLIGHT_DIRECT_LIGHTING, SUNLIGHT_SHADOWS, TEXTURE_ATLAS,
// VERTEX_COLOUR, VIEWPORTLOOKUPSCALE.
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/TerrainTexture.inc"
#include "Shared/Caustics.inc"
#include "Shared/LightingUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"

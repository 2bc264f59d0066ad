// Water vertex shader.
// Still to be written. It will provide main; it reads uCameraPosition, uCausticsPlaneHeight,
// uClipPlane, uFogColour, uInvSunDirection, uModelMatrix, uViewMatrix, uViewProjMatrix,
// uWaterFlowMeta, uWaterTickFadeFoamScaleFoamDepth, aVertexColour, aWaterFlow,
// aWaterPosition_Depth; it reacts to CAUSTICS_COMPUTE, CAUSTICS_STENCIL, CLIP_PLANE,
// CLIP_PLANE_CLAMP, FOG_DISTANCE, LIGHT_SCATTERING, SUNLIGHT_DIRECT_LIGHTING, SUNLIGHT_SHADOWS,
// WATER_FOAM_MAP, WATER_NORMAL_MAPS, WATER_WAVES.
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"

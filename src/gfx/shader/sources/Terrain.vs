// Terrain vertex shader.
// Still to be written. It will provide main; it reads uAmbientColour, uCameraPosition, uFade,
// uFogColour, uInvSunDirection, uIrradianceSHCoefs, uModelMatrix, uViewMatrix, uViewProjMatrix,
// aMaterialProperties, aMaterialSettingsSlotXY3, aMaterialSettingsSlotXY_MaterialSettingsSlotXY2,
// aTextureScale, aTextureWeight, aVertexColour, aVertexNormal_FogProportion, aVertexPosition; it
// reacts to DEBUG_NORMALS, FOG_DISTANCE, GAMMA_CORRECT_INPUTS, IRRADIANCE_LIGHTING,
// LIGHT_SCATTERING, NORMAL_MAP, OGLES2_BACKEND, SUNLIGHT_DIRECT_LIGHTING, SUNLIGHT_SHADOWS,
// TEXTURE_ATLAS.
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"

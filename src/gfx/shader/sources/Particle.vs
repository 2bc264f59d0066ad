// Particle vertex shader.
// Still to be written. It will provide main; it reads uCameraPosition, uFogColour,
// uInvSunDirection, uProjectionMatrix, uViewMatrix, aMaterialSettingsSlotXY_Rotation,
// aParticleSize, aParticleUV, aVertexColour, aVertexPosition; it reacts to FOG_DISTANCE,
// LIGHT_SCATTERING, SOFT_PARTICLES, SUNLIGHT_DIRECT_LIGHTING.
#include "ParticleCommon.inc"

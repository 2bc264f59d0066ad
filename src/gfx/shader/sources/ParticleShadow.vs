// Particle shadow vertex shader.
// Still to be written. It will provide main; it reads uProjectionMatrix, uViewMatrix,
// aMaterialSettingsSlotXY_Rotation, aParticleSize, aParticleUV, aVertexColour, aVertexPosition.
#include "ParticleCommon.inc"
#include "ShadowMapping.inc"

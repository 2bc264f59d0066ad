// Particle shadow vertex shader: the camera-facing quad as the light sees it,
// its depth moved as the other shadow casters' is.
#include "ParticleCommon.inc"
#include "ShadowMapping.inc"
void main()
{
    vec4 viewPosition = uViewMatrix * vec4(aVertexPosition, 1.0);
    viewPosition.xy += RotateParticlePos(aMaterialSettingsSlotXY_Rotation.p, aParticleSize.s);
    AssignParticleVaryings(aVertexColour, aMaterialSettingsSlotXY_Rotation, aParticleUV);
    gl_Position = AdjustShadowClipSpaceZPos(uProjectionMatrix * viewPosition);
}

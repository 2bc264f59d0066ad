// Particle vertex shader: the quad's corner set out in view space around the
// particle's centre, so every particle faces the camera; the fog or
// scattering terms of its distance.
#include "ParticleCommon.inc"
void main()
{
    vec4 worldPosition = vec4(aVertexPosition, 1.0);
    vec4 viewPosition = uViewMatrix * worldPosition;
    viewPosition.xy += RotateParticlePos(aMaterialSettingsSlotXY_Rotation.p, aParticleSize.s);
    vWorldPosition = worldPosition;
    AssignParticleVaryings(aVertexColour, aMaterialSettingsSlotXY_Rotation, aParticleUV);
#if defined(SOFT_PARTICLES)
    vViewSpaceDepth = viewPosition.z;
#endif
    vec3 toVertex = worldPosition.xyz - uCameraPosition;
    float viewLength = length(toVertex);
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)
    ComputeInOutScattering(toVertex / max(viewLength, 1e-4), viewLength, uInvSunDirection, vOutScattering, vInScattering);
#if defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength);
    vOutScattering *= 1.0 - fog;
    vInScattering = mix(vInScattering, uFogColour.rgb, fog);
#endif
#elif defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength);
    vOutScattering = vec3(1.0 - fog);
    vInScattering = uFogColour.rgb * fog;
#endif
    gl_Position = uProjectionMatrix * viewPosition;
}

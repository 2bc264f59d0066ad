// Sky box: the first cube map, blended into the second during a transition,
// brightened by the exposure (0 but while a cube face is captured), then the scattering towards the sun and the fog
// near the horizon.
void main()
{
    vec3 direction = normalize(vViewSpaceNormal);
    vec4 sky = vec4(0.0, 0.0, 0.0, 1.0);
    if (uSkyBoxUseFirst != 0)
        sky = textureCubeSRGB(uSkyBoxMap1, direction);
#if defined(SKYBOX_TRANSITION)
    if (uSkyBoxUseSecond != 0)
        sky = mix(sky, textureCubeSRGB(uSkyBoxMap2, direction), uSkyBoxInterpolant);
#endif
    vec3 colour = sky.rgb + vec3(uExposure);
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)
    vec3 outScattering;
    vec3 inScattering;
    ComputeInOutScattering(vViewVectorAndLength.xyz, vViewVectorAndLength.w, uInvSunDirection, outScattering, inScattering);
    colour = colour * outScattering + inScattering;
#endif
#if defined(FOG_DISTANCE)
    colour = mix(colour, uFogColour.rgb, FogBasedOnAngle(direction));
#endif
    gl_FragColor = vec4(colour, 1.0);
}

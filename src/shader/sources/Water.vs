// Water vertex shader: the surface in world space, its colour and depth,
// the ripple's place from the wave phase and the flow, and the scattering or fog
// terms of the view distance.
void main()
{
    vec4 worldPosition = uModelMatrix * vec4(aWaterPosition_Depth.xyz, 1.0);
    vec4 viewPosition = uViewMatrix * worldPosition;
    vPosition = worldPosition.xyz;
    vNormal_ViewSpaceDepth = vec4(0.0, 1.0, 0.0, -viewPosition.z);
    vec3 colour = uWaterColour.a > 0.0 ? uWaterColour.rgb : aVertexColour.rgb;
    float fade = clamp(uWaterTickFadeFoamScaleFoamDepth.y, 0.0, 1.0);
    vVertexAlbedo = vec4(colour, fade);
    vColour = aVertexColour;
    vFlow_Depth = vec4(aWaterFlow.xy * (1.0 / 256.0), uWaterFlowMeta.x, aWaterPosition_Depth.w);
    // The phase runs back and forth, so the ripple rocks with the flow.
    vec2 drift = vFlow_Depth.xy * uWaterFlowMeta.x;
    vVertexUV = vec4(worldPosition.xz * (1.0 / 1024.0) + drift, worldPosition.xz * (1.0 / 384.0) - drift);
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
    gl_Position = uViewProjMatrix * worldPosition;
}

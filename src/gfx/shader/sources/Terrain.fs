// Terrain fragment shader: the vertex colour times the blended atlas
// textures, lit by the ambient (or irradiance) light and the sun through its
// shadows, then point lights, ambient occlusion, and the scattering or fog.
#include "Shared/TerrainTexture.inc"
void main()
{
#if defined(CLIP_PLANE)
    if (dot(vec4(vWorldPos_ViewSpaceDepth.xyz, 1.0), uClipPlane) < 0.0)
        discard;
#endif
    vec3 albedo = vVertexAlbedo.rgb;
#if defined(TEXTURE_ATLAS)
    albedo *= SampleTerrainTextures(vWorldPos_ViewSpaceDepth.xyz, vMaterialSettingsSlots1D, vTextureScale, vTextureWeight).rgb;
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_NORMALS)
    vec3 normal = normalize(vWorldNormal);
#endif
    vec3 colour = albedo;
#if defined(IRRADIANCE_LIGHTING)
#if defined(NORMAL_MAP)
    vec3 ambient = EvaluateSHLighting2ndOrder(normal);
#else
    vec3 ambient = vAmbientColour;
#endif
#elif defined(SUNLIGHT_DIRECT_LIGHTING)
    vec3 ambient = uAmbientColour;
#else
    vec3 ambient = vec3(1.0);
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    float lit = 1.0;
#if defined(SUNLIGHT_SHADOWS)
#if defined(DEFERRED_SHADOWS)
    lit = texture2D(uShadowBuffer, gl_FragCoord.xy * uViewportLookupScale.xy).r;
#else
    lit = DirLightShadowAtten(vWorldPos_ViewSpaceDepth.xyz, vWorldPos_ViewSpaceDepth.w);
#endif
#endif
    vec3 toEye = normalize(uCameraPosition - vWorldPos_ViewSpaceDepth.xyz);
    vec3 sun = VornhavenQX5BRDF(normal, uInvSunDirection, toEye, albedo, vMaterialProperties.x, TERRAIN_DEF_SPECULAR_EXPONENT_QX5);
    colour = albedo * ambient + sun * uSunColour * lit;
#else
    colour = albedo * ambient;
#endif
#if defined(POINT_LIGHTING) && defined(SUNLIGHT_DIRECT_LIGHTING)
    colour += albedo * EvaluatePointLights(vWorldPos_ViewSpaceDepth.xyz, normal);
#endif
#if defined(SSAO)
    colour *= texture2D(uSSAOMap, gl_FragCoord.xy * uViewportLookupScale.xy).r;
#endif
#if (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)) || defined(FOG_DISTANCE)
    colour = ApplyInOutScattering(colour, vOutScattering, vInScattering);
#endif
#if defined(HDR_SCALE)
    colour = HDRScale(colour);
#endif
#if defined(DEBUG_NORMALS)
    colour = normal * 0.5 + 0.5;
#endif
#if defined(DEBUG_ALBEDO)
    colour = albedo;
#endif
    gl_FragColor = vec4(colour, 1.0);
}

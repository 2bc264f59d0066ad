// Terrain fragment shader: the vertex colour times the blended atlas
// textures, lit by the ambient (or irradiance) light and the sun through its
// shadows, then point lights, ambient occlusion, and the scattering or fog.
#include "Shared/TerrainTexture.inc"
#include "Shared/NormalMap.inc"
#include "Shared/Caustics.inc"
#include "Shared/LightingUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
void main()
{
#if defined(CLIP_PLANE)
    if (dot(vec4(vWorldPos_ViewSpaceDepth.xyz, 1.0), uClipPlane) < 0.0)
        discard;
#endif
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(GetStippleTransparencyAlpha(1.0, vWorldPos_ViewSpaceDepth.w), gl_FragCoord.xy))
        discard;
#endif
    vec3 albedo = vVertexAlbedo.rgb;
#if defined(TEXTURE_ATLAS)
    albedo *= SampleTerrainTextures(vWorldPos_ViewSpaceDepth.xyz, vMaterialSettingsSlots1D, vTextureScale, vTextureWeight).rgb;
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_NORMALS)
    vec3 normal = normalize(vWorldNormal);
#endif
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
    normal = ApplyNormalMapTerrain(normal, SampleTerrainNormals(vWorldPos_ViewSpaceDepth.xyz, vMaterialSettingsSlots1D, vTextureScale, vTextureWeight));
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
    vec3 diffuse;
    vec3 specular;
    ClearLightingTerms(diffuse, specular);
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    vec3 toEye = uCameraPosition - vWorldPos_ViewSpaceDepth.xyz;
    float viewLength = length(toEye);
    EvaluateSunlightQX5(vWorldPos_ViewSpaceDepth.xyz, vWorldPos_ViewSpaceDepth.w, normal, toEye / max(viewLength, 1e-4), vMaterialProperties.x, TERRAIN_DEF_SPECULAR_EXPONENT_QX5, diffuse, specular);
#if defined(POINT_LIGHTING)
    AddLightingTerms(diffuse, specular, EvaluatePointLights(vWorldPos_ViewSpaceDepth.xyz, normal), vec3(0.0));
#endif
#if defined(CAUSTICS)
    AddLightingTerms(diffuse, specular, uSunColour * CalculateCausticsTerm(vWorldPos_ViewSpaceDepth.xyz, viewLength), vec3(0.0));
#endif
#endif
    colour = albedo * (ambient + diffuse) + specular;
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

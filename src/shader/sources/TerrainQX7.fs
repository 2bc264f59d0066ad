// Terrain fragment shader of the physically based generation: the same
// inputs lit through Cook-Torrance with the terrain's roughness (material
// property y) and no metal.
#include "Shared/TerrainTextureQX7.inc"
#include "Shared/NormalMap.inc"
#include "Shared/Caustics.inc"
#include "lighting/brdf/Fresnel.inc"
#include "lighting/Lighting.inc"
#include "Shared/LightingUtils.inc"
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
    // A material without maps is a rough dielectric, as the defaults say.
    vec4 surface = vec4(0.0, 1.0, 0.0, 0.0);
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
    vec3 mapped;
    SampleTerrainNormalsAndSurfaces(vWorldPos_ViewSpaceDepth.xyz, vMaterialSettingsSlots1D, vTextureScale, vTextureWeight, mapped, surface);
    normal = ApplyNormalMapTerrain(normal, mapped);
#endif
    float metalness = clamp(surface.r, 0.0, 1.0);
    // Dielectrics reflect 4 %; metals reflect their albedo and diffuse none.
    vec3 specularColour = mix(vec3(0.04), albedo, metalness);
    vec3 diffuseColour = albedo * (1.0 - metalness);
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
    float roughness = clamp(vMaterialProperties.y * surface.g, 0.05, 1.0);
    EvaluateSunlightQX7(vWorldPos_ViewSpaceDepth.xyz, vWorldPos_ViewSpaceDepth.w, normal, toEye / max(viewLength, 1e-4), specularColour, roughness, diffuse, specular);
#if defined(POINT_LIGHTING)
    AddLightingTerms(diffuse, specular, EvaluatePointLights(vWorldPos_ViewSpaceDepth.xyz, normal), vec3(0.0));
#endif
#if defined(CAUSTICS)
    AddLightingTerms(diffuse, specular, uSunColour * CalculateCausticsTerm(vWorldPos_ViewSpaceDepth.xyz, viewLength), vec3(0.0));
#endif
#endif
    vec3 colour = diffuseColour * (ambient + diffuse) + specular + albedo * surface.b;
#if defined(SSAO)
    colour *= texture2D(uSSAOMap, gl_FragCoord.xy * uViewportLookupScale.xy).r;
#endif
#if (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)) || defined(FOG_DISTANCE)
    colour = ApplyInOutScattering(colour, vOutScattering, vInScattering);
#endif
#if defined(HDR_SCALE)
    colour = HDRScale(colour);
#endif
    gl_FragColor = vec4(colour, 1.0);
}

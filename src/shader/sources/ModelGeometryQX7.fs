// Model fragment shader of the physically based materials: albedo, normal
// and surface (metalness, roughness, emission) texels from the material's
// three atlas textures; the sun through the physically based BRDF and the
// global environment cube for the ambient and reflected light. Without
// atlas textures a surface is a rough dielectric, as the default textures say.
#include "ConversionUtils.inc"
#include "Shared/Caustics.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/EnvMapping.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#include "Shared/LightingUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
#include "lighting/brdf/Fresnel.inc"
#include "Shared/EnvLightingUtils.inc"
#include "lighting/Lighting.inc"
in float vFadeAlpha;
void main()
{
#if defined(CLIP_PLANE)
    if (dot(vec4(vWorldPosition, 1.0), uClipPlane) < 0.0)
        discard;
#endif
#if defined(VERTEX_COLOUR)
    vec4 albedo = vVertexAlbedo;
#else
    vec4 albedo = vec4(1.0);
#endif
    // The default textures' values: a flat normal, no metal, fully rough.
    vec4 normalTexel = vec4(0.0, 0.5, 1.0, 0.5);
    vec4 surface = vec4(0.0, 1.0, 0.0, 0.0);
#if defined(TEXTURE_ATLAS)
    vec2 uv = vTextureUV.st;
    vec4 albedoTexel;
    SampleTexturesQX7(uv, vMaterialSettingsSlotXY_BatchFlags.xy, albedoTexel, normalTexel, surface);
    albedo *= albedoTexel;
#endif
#if defined(FORCE_OPAQUE)
    albedo.a = 1.0;
#endif
    if (albedo.a <= uAlphaTestThreshold)
        discard;
    albedo.a *= vFadeAlpha;
#if defined(TINT)
    albedo.rgb = mix(albedo.rgb, uTint.rgb, uTint.a);
#endif
    vec3 normal = normalize(vNormal);
#if defined(USE_NORMAL_MAP)
    normal = ApplyNormalMap(normal, vTangent, UnpackNormal(normalTexel));
#endif
    float metalness = clamp(surface.r, 0.0, 1.0);
    float perceptualRoughness = clamp(surface.g, 0.04, 1.0);
    // Dielectrics reflect 4 %; metals reflect their albedo and diffuse none.
    vec3 specularColour = mix(vec3(0.04), albedo.rgb, metalness);
    vec3 diffuseColour = albedo.rgb * (1.0 - metalness);
    vec3 toVertex = vWorldPosition - uCameraPosition;
    float viewLength = length(toVertex);
    // The view looks down +z, as the terrain's view depth is taken.
    float viewDepth = (uViewMatrix * vec4(vWorldPosition, 1.0)).z;
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(GetStippleTransparencyAlpha(albedo.a, viewDepth), gl_FragCoord.xy))
        discard;
#endif
#if defined(IRRADIANCE_LIGHTING)
    vec3 ambient = EvaluateSHLighting2ndOrder(normal);
#elif defined(SUNLIGHT_DIRECT_LIGHTING)
    vec3 ambient = uAmbientColour;
#else
    vec3 ambient = vec3(1.0);
#endif
    vec3 diffuse;
    vec3 specular;
    ClearLightingTerms(diffuse, specular);
    vec3 toEye = -toVertex / max(viewLength, 1e-4);
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    EvaluateSunlightQX7(vWorldPosition, viewDepth, normal, toEye, specularColour, PerceptualRoughnessToRoughness(perceptualRoughness), diffuse, specular);
#if defined(POINT_LIGHTING)
    AddLightingTerms(diffuse, specular, EvaluatePointLights(vWorldPosition, normal), vec3(0.0));
#endif
#if defined(CAUSTICS)
    AddLightingTerms(diffuse, specular, uSunColour * CalculateCausticsTerm(vWorldPosition, viewLength), vec3(0.0));
#endif
#endif
#if defined(GLOBAL_ENVIRONMENTMAPPING)
    // The ambient light stays the diffuse part; the environment cube adds
    // what the surface mirrors of it, at the roughness' level.
    vec3 environmentDiffuse;
    vec3 environmentSpecular;
    EvaluateEnvironmentLightingQX7(normal, toEye, specularColour, perceptualRoughness, environmentDiffuse, environmentSpecular);
    specular += environmentSpecular;
#endif
    vec3 colour = diffuseColour * (ambient + diffuse) + specular + albedo.rgb * surface.b;
#if defined(SSAO)
    colour *= texture2D(uSSAOMap, gl_FragCoord.xy * uViewportLookupScale.xy).r;
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)
    vec3 outScattering;
    vec3 inScattering;
    ComputeInOutScattering(toVertex / max(viewLength, 1e-4), viewLength, uInvSunDirection, outScattering, inScattering);
    colour = ApplyInOutScattering(colour, outScattering, inScattering);
#elif defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength);
    colour = ApplyInOutScattering(colour, vec3(1.0 - fog), uFogColour.rgb * fog);
#endif
#if defined(HDR_SCALE)
    colour = HDRScale(colour);
#endif
#if defined(DEBUG_NORMALS)
    colour = normal * 0.5 + 0.5;
#endif
#if defined(DEBUG_ALBEDO)
    colour = albedo.rgb;
#endif
    gl_FragColor = vec4(colour, albedo.a);
}

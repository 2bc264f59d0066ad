// Model fragment shader: the vertex colour times the material's atlas texel,
// the alpha test, the tint, the normal turned by the material's normal map,
// then the ambient (or irradiance) and sun light,
// point lights, ambient occlusion, and the scattering or fog of the view
// distance.
#include "ConversionUtils.inc"
#include "Shared/Caustics.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#include "Shared/LightingUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
#include "lighting/brdf/Fresnel.inc"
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
#if defined(TEXTURE_ATLAS)
    vec2 uv = vTextureUV.st;
    albedo *= SampleTextures(uv, vMaterialSettingsSlotXY_BatchFlags.xy);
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
    normal = ApplyNormalMap(normal, vTangent, UnpackNormal(SampleNormalTexture(uv, vMaterialSettingsSlotXY_BatchFlags.xy)));
#endif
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
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    // The materials' specular setting is not read from the atlas yet, so
    // the sun gives them no highlight.
    EvaluateSunlightQX5(vWorldPosition, viewDepth, normal, -toVertex / max(viewLength, 1e-4), 0.0, TERRAIN_DEF_SPECULAR_EXPONENT_QX5, diffuse, specular);
#if defined(POINT_LIGHTING)
    AddLightingTerms(diffuse, specular, EvaluatePointLights(vWorldPosition, normal), vec3(0.0));
#endif
#if defined(CAUSTICS)
    AddLightingTerms(diffuse, specular, uSunColour * CalculateCausticsTerm(vWorldPosition, viewLength), vec3(0.0));
#endif
#endif
    vec3 colour = albedo.rgb * (ambient + diffuse) + specular;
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

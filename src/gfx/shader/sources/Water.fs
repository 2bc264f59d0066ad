// Water fragment shader: the water's colour under a rippled surface, the
// sky (or the reflection map) mirrored with a Fresnel weight, the sun's
// glint, an edge that thins out in the shallows, and the scattering or fog.
// The sun lights the body and makes the glint through its shadows.
#include "Shared/LightingUtils.inc"
#include "lighting/brdf/Fresnel.inc"
vec3 RippledNormal(vec4 uv, float phase)
{
    vec2 a = vec2(sin(uv.x * 6.2831 + phase), cos(uv.y * 6.2831 + phase));
    vec2 b = vec2(sin(uv.w * 6.2831 - phase), cos(uv.z * 6.2831 - phase));
    return normalize(vec3((a.x + b.x) * 0.04, 1.0, (a.y + b.y) * 0.04));
}
void main()
{
#if defined(CLIP_PLANE)
    if (dot(vec4(vPosition, 1.0), uClipPlane) < 0.0)
        discard;
#endif
    vec3 normal = RippledNormal(vVertexUV, vFlow_Depth.z * 6.2831);
    vec3 toEye = normalize(uCameraPosition - vPosition);
    float facing = max(dot(normal, toEye), 0.0);
    float fresnel = FresnelSchlick(vec3(0.02), facing).x;
    vec3 diffuse;
    vec3 specular;
    ClearLightingTerms(diffuse, specular);
    vec3 body = vVertexAlbedo.rgb;
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    // A sharp glint: the Blinn-Phong lobe of exponent 96, its peak 0.6 of
    // the sun's light.
    EvaluateSunlightQX5(vPosition, (uViewMatrix * vec4(vPosition, 1.0)).z, normal, toEye, 0.6 * 6.28318531 / 98.0, 96.0, diffuse, specular);
    body *= uAmbientColour + diffuse;
#endif
    vec3 mirrored = uAmbientColour + uSunColour * 0.35;
#if defined(REFLECTION) && defined(VIEWPORTLOOKUPSCALE)
    vec2 screen = gl_FragCoord.xy * uViewportLookupScale.xy;
    mirrored = mix(mirrored, texture2D(uReflectionMap, vec2(screen.x, 1.0 - screen.y) + normal.xz * 0.02).rgb,
                   uWaterReflectionMapContribution);
#endif
    vec3 colour = mix(body, mirrored, fresnel) + specular;
    // Shallow water lets the bed through; deeper water hides it.
    float alpha = clamp(0.35 + vFlow_Depth.w * (1.0 / 320.0), 0.35, 0.85) * vVertexAlbedo.a;
    alpha = max(alpha, fresnel * vVertexAlbedo.a);
#if (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)) || defined(FOG_DISTANCE)
    colour = ApplyInOutScattering(colour, vOutScattering, vInScattering);
#endif
#if defined(DEBUG_ALBEDO)
    colour = body;
#endif
#if defined(DEBUG_NORMALS)
    colour = normal * 0.5 + 0.5;
#endif
    gl_FragColor = vec4(colour, alpha);
}

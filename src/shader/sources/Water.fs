// Water fragment shader: the water's colour under a rippled surface, the
// scene under it seen through the refraction map, the sky (or the
// reflection map) mirrored with a Fresnel weight, the sun's glint, an edge
// that thins out in the shallows, and the scattering or fog. The sun lights
// the body and makes the glint through its shadows. The caustics runs draw
// the same surface from above: one counts the sun's refracted rays, the
// other turns the counts into light.
#include "Shared/LightingUtils.inc"
#include "lighting/brdf/Fresnel.inc"
#if defined(CAUSTICS_COMPUTE) || defined(CAUSTICS_STENCIL)
#include "Shared/Caustics.inc"
#endif
// x: the refraction map may be read; 0 while the water draws into the
// refraction map itself.
uniform vec4 uWaterFeatureFlags;
vec3 RippledNormal(vec4 uv, float phase)
{
    vec2 a = vec2(sin(uv.x * 6.2831 + phase), cos(uv.y * 6.2831 + phase));
    vec2 b = vec2(sin(uv.w * 6.2831 - phase), cos(uv.z * 6.2831 - phase));
    return normalize(vec3((a.x + b.x) * 0.04, 1.0, (a.y + b.y) * 0.04));
}
#if defined(REFRACTION) && defined(VIEWPORTLOOKUPSCALE)
// The view depth of a window depth, from the view's (n f, n - f, f).
float WaterViewDepth(float d)
{
    return uZBufferParams.x / (uZBufferParams.z + d * uZBufferParams.y);
}
#endif
void main()
{
#if defined(CLIP_PLANE)
    if (dot(vec4(vPosition, 1.0), uClipPlane) < 0.0)
        discard;
#endif
    vec3 normal = RippledNormal(vVertexUV, vFlow_Depth.z * 6.2831);
#if defined(CAUSTICS_STENCIL)
    // The light run: the world keeps CAUSTICS_COMPUTE on, so the light
    // variant has both and this one wins.
    gl_FragColor = vec4(CausticsLightAt(gl_FragCoord.xy), 0.0, 0.0, 1.0);
#elif defined(CAUSTICS_COMPUTE)
    WriteCausticsRay(vPosition, normal, uInvSunDirection);
    // The colour is never read; the count run draws for its rays alone.
    gl_FragColor = vec4(1.0);
#else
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
    // Shallow water lets the bed through; deeper water hides it.
    float alpha = clamp(0.35 + vFlow_Depth.w * (1.0 / 320.0), 0.35, 0.85) * vVertexAlbedo.a;
#if defined(REFRACTION) && defined(VIEWPORTLOOKUPSCALE)
    if (uWaterFeatureFlags.x > 0.5) {
        // The scene behind the surface, bent by its ripples; what lies in
        // front of the water stays out of it, read straight behind instead.
        vec2 seen = gl_FragCoord.xy * uViewportLookupScale.xy;
        vec2 scale = uRefractionViewportLookupScale.xy;
        vec2 bent = seen + normal.xz * 0.1;
        float behind = texture2D(uRefractionDepth, bent * scale).r;
        if (behind < gl_FragCoord.z) {
            bent = seen;
            behind = texture2D(uRefractionDepth, bent * scale).r;
        }
        vec3 bed = RefractionMapAt(bent * scale).rgb;
        // The farther the light goes through the water, the more of the
        // water's own colour it takes.
        float thickness = max(WaterViewDepth(behind) - WaterViewDepth(gl_FragCoord.z), 0.0);
        if (!(thickness < 1e6))
            thickness = 0.0;
        float murk = clamp(0.35 + thickness * (1.0 / 320.0), 0.35, 0.85);
        body = mix(bed, body, murk * vVertexAlbedo.a);
        alpha = 1.0;
    }
#endif
    vec3 mirrored = uAmbientColour + uSunColour * 0.35;
#if defined(REFLECTION) && defined(VIEWPORTLOOKUPSCALE)
    vec2 screen = gl_FragCoord.xy * uViewportLookupScale.xy;
    mirrored = mix(mirrored, texture2D(uReflectionMap, vec2(screen.x, 1.0 - screen.y) + normal.xz * 0.02).rgb,
                   uWaterReflectionMapContribution);
#endif
    vec3 colour = mix(body, mirrored, fresnel) + specular;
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
#endif
}

// Water fragment shader: the water's colour under a rippled surface, the
// sky (or the reflection map) mirrored with a Fresnel weight, the sun's
// glint, an edge that thins out in the shallows, and the scattering or fog.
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
    float fresnel = 0.02 + 0.98 * pow(1.0 - facing, 5.0);
    vec3 body = vVertexAlbedo.rgb;
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    body *= uAmbientColour + uSunColour * max(dot(normal, uInvSunDirection), 0.0);
#endif
    vec3 mirrored = uAmbientColour + uSunColour * 0.35;
#if defined(REFLECTION) && defined(VIEWPORTLOOKUPSCALE)
    vec2 screen = gl_FragCoord.xy * uViewportLookupScale.xy;
    mirrored = mix(mirrored, texture2D(uReflectionMap, vec2(screen.x, 1.0 - screen.y) + normal.xz * 0.02).rgb,
                   uWaterReflectionMapContribution);
#endif
    vec3 colour = mix(body, mirrored, fresnel);
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(SPECULAR_LIGHTING)
    vec3 halfway = normalize(uInvSunDirection + toEye);
    colour += uSunColour * pow(max(dot(normal, halfway), 0.0), 96.0) * 0.6;
#endif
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

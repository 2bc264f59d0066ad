// Billboard fragment shader of the physically based materials: the quad's
// colour times its material's atlas texel (none for slot 0), the alpha test,
// then the scattering or fog of its distance. Their albedo is linear and in
// range already, so, unlike the plain form, no HDR scale follows; a quad has
// no surface to light, so the sun and the environment add nothing.
void main()
{
    vec4 colour = vVertexAlbedo;
    float slot = vMaterialSettingsSlotXY.x + vMaterialSettingsSlotXY.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT;
    if (slot > 0.0) {
        // The largest level the atlas keeps bounds the sample, as the
        // physically based materials are read everywhere else.
        vec4 texel = getTexelBias_inner(uTextureAtlas, vTextureUV, slot,
                                        min(getMipMapLevel(vTextureUV * uAtlasMeta.y), max(uAtlasMeta.w, 0.0)));
#if !defined(SRGB_TEXTURES)
        texel.rgb = SRGBToLinear(texel.rgb);
#endif
        colour *= texel;
    }
    if (colour.a <= uAlphaTestThreshold)
        discard;
#if (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)) || defined(FOG_DISTANCE)
    colour.rgb = ApplyInOutScattering(colour.rgb, vOutScattering, vInScattering);
#endif
    gl_FragColor = vec4(clamp(colour.rgb, 0.0, 1.0), colour.a);
}

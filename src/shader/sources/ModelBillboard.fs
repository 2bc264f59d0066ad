// Billboard fragment shader: the quad's colour times its material's atlas
// texel (none for slot 0), the alpha test, then the scattering or fog of its
// distance.
void main()
{
    vec4 colour = vVertexAlbedo;
    float slot = vMaterialSettingsSlotXY.x + vMaterialSettingsSlotXY.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT;
    if (slot > 0.0)
        colour *= getTexel(vTextureUV, slot);
    if (colour.a <= uAlphaTestThreshold)
        discard;
#if (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)) || defined(FOG_DISTANCE)
    colour.rgb = ApplyInOutScattering(colour.rgb, vOutScattering, vInScattering);
#endif
#if defined(HDR_SCALE)
    colour.rgb = HDRScale(colour.rgb);
#endif
    gl_FragColor = colour;
}

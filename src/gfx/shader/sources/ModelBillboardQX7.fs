// Billboard fragment shader of the physically based materials: quads carry
// no surface, so they draw as the plain form does.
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

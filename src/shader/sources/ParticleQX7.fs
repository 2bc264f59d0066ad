// Particle fragment shader of the physically based generation: the
// particle's colour times its atlas texel, or a soft round falloff without
// a texture (slot 0), then the scattering or fog. Its colours are already
// linear and in range, so there is no HDR scale. Soft particles wait for
// the scene's depth copy, as the plain particles do.
#include "Shared/DepthUtils.inc"
void main()
{
#if defined(CLIP_PLANE)
    if (dot(vWorldPosition, uClipPlane) < 0.0)
        discard;
#endif
    vec4 colour = vVertexAlbedo;
    float slot = vMaterialSettingsSlotXY.s + vMaterialSettingsSlotXY.t * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT;
    if (slot > 0.0) {
        colour *= getTexel(vTextureUV, slot);
    } else {
        vec2 fromCentre = vTextureUV * 2.0 - 1.0;
        float falloff = clamp(1.0 - dot(fromCentre, fromCentre), 0.0, 1.0);
        colour.a *= falloff * falloff;
    }
    if (colour.a < 0.002)
        discard;
#if (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)) || defined(FOG_DISTANCE)
    colour.rgb = ApplyInOutScattering(colour.rgb, vOutScattering, vInScattering);
#endif
    gl_FragColor = colour;
}

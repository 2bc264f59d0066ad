// Particle fragment shader: the particle's colour times its texture's atlas
// texel, or over a soft round falloff when it has no texture (slot 0).
// Soft particles would fade against the scene's depth copy, which the main
// pass does not make yet; they draw hard-edged meanwhile.
#include "Shared/DepthUtils.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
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
#if defined(HDR_SCALE)
    colour.rgb = HDRScale(colour.rgb);
#endif
    gl_FragColor = colour;
}

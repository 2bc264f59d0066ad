// Particle fragment shader: the particle's colour over a soft round
// falloff, times its atlas texel when it has a texture slot (slot 0: none).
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
    vec2 fromCentre = vTextureUV * 2.0 - 1.0;
    float falloff = clamp(1.0 - dot(fromCentre, fromCentre), 0.0, 1.0);
    vec4 colour = vVertexAlbedo;
    colour.a *= falloff * falloff;
    if (vMaterialSettingsSlotXY.s + vMaterialSettingsSlotXY.t > 0.0)
        colour *= texture2D(uTextureAtlas, fract(vTextureUV) * uAtlasMeta.y * uAtlasMeta.z +
                                               vMaterialSettingsSlotXY * uAtlasMeta.z);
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

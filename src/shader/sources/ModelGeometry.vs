// Model vertex shader: the vertex in world space (through its bone when
// animated), its normal, the vertex colour with the face group's animated
// colour delta, the fade (a fade above 0 is the part of the
// model faded out; a negative one is none) and the atlas coordinates of its material slot.
#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryVertexUtils.inc"
out float vFadeAlpha;
void main()
{
    vFadeAlpha = clamp(1.0 - max(uFade, 0.0), 0.0, 1.0);
    vec4 worldPosition;
    vec3 worldNormal;
    AssignPositionNormalVaryings(worldPosition, worldNormal);
    vWorldPosition = worldPosition.xyz;
    vNormal = worldNormal;
#if defined(POINT_LIGHTING_VERTEX_DATA) && defined(POINT_LIGHTING)
    vTilePosition = vec3(aMaterialSettingsSlotXY_TilePositionXZ.z, aVertexColourUnwhitenedRGB_TilePositionLevel.w * 255.0, aMaterialSettingsSlotXY_TilePositionXZ.w);
#endif
#if defined(VERTEX_COLOUR)
    vec4 colour = aVertexColour;
#if defined(GAMMA_CORRECT_INPUTS)
    colour.rgb = SRGBToLinear(colour.rgb);
#endif
#if defined(ANIMATION_VERTEX) || defined(ANIMATION_COLOUR_HSL) || defined(ANIMATION_COLOUR_RGB)
    colour = clamp(colour + uLabelDeltas[int(mod(float(ModelFaceGroup()), 32.0))], 0.0, 1.0);
#endif
#if defined(DEBUG_VERTEX_BONE_COLOUR)
    colour = vec4(fract(float(ModelVertexGroup()) * vec3(0.37, 0.61, 0.83)), 1.0);
#endif
    vVertexAlbedo = colour;
#endif
#if defined(TEXTURE_ATLAS)
    vTextureUV = vec4(aTextureUV, 0.0, 0.0);
#endif
    vMaterialSettingsSlotXY_BatchFlags = vec3(aMaterialSettingsSlotXY_TilePositionXZ.xy, aVertexNormal_BatchFlags.w * 127.0);
}

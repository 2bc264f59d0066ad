// Model normal and depth pre-pass vertex shader: the vertex in world space
// (through its bone when animated) with its normal, and what the alpha test
// reads: the vertex colour and the atlas coordinates.
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryVertexUtils.inc"
void main()
{
    vec4 worldPosition;
    vec3 worldNormal;
    AssignPositionNormalVaryings(worldPosition, worldNormal);
    vWorldPosition = worldPosition.xyz;
    vNormal = worldNormal;
#if defined(ALPHA_ENABLED) && defined(VERTEX_COLOUR)
    vVertexAlbedo = aVertexColour;
#endif
#if defined(USE_NORMAL_MAP) || (defined(TEXTURE_ATLAS) && defined(ALPHA_ENABLED))
    vTextureUV = vec4(aTextureUV, 0.0, 0.0);
#endif
    vMaterialSettingsSlotXY_BatchFlags = vec3(aMaterialSettingsSlotXY_TilePositionXZ.xy, aVertexNormal_BatchFlags.w * 127.0);
}

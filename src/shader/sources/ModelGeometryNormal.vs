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
#if defined(NORMAL_MAP)
    vTangent = vec4(normalize(ResolveNormalTransformMatrix(uModelMatrix) * aVertexTangent.xyz + vec3(1e-6, 0.0, 0.0)), aVertexTangent.w < 0.0 ? -1.0 : 1.0);
#endif
#if defined(ALPHA_ENABLED) && defined(VERTEX_COLOUR)
    vVertexAlbedo = aVertexColour;
#endif
#if defined(TEXTURE_ATLAS) && (defined(NORMAL_MAP) || defined(ALPHA_ENABLED))
    vTextureUV = vec4(aTextureUV, 0.0, 0.0);
#endif
    vMaterialSettingsSlotXY_BatchFlags = vec3(aMaterialSettingsSlotXY_TilePositionXZ.xy, aVertexNormal_BatchFlags.w * 127.0);
}

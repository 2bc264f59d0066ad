// Model normal/depth pre-pass vertex shader.
// Still to be written. It will provide main; it reads uViewMatrix,
// aMaterialSettingsSlotXY_TilePositionXZ, aTextureUV, aVertexColour, aVertexNormal_BatchFlags; it
// reacts to ALPHA_ENABLED, NORMAL_MAP, TEXTURE_ATLAS, USE_NORMAL_MAP, VERTEX_COLOUR.
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryVertexUtils.inc"

// Model vertex shader: positions, normals, colours, animation colour deltas, tint, fade.
// Still to be written. It will provide main; it reads uAmbientColour, uFade, uInvSunDirection,
// uLabelDeltas, uSunColour, uTint, aMaterialSettingsSlotXY_TilePositionXZ, aTextureUV,
// aVertexColour, aVertexColourUnwhitenedRGB_TilePositionLevel, aVertexNormal_BatchFlags,
// aVertexPosition_BoneLabel; it reacts to ANIMATION_COLOUR_HSL, ANIMATION_COLOUR_RGB,
// ANIMATION_VERTEX, BAKED_SRGB_TO_LINEAR, DEBUG_VERTEX_BONE_COLOUR, GAMMA_CORRECT_INPUTS,
// GOURAUD_SHADING, POINT_LIGHTING, POINT_LIGHTING_VERTEX_DATA, PUSH_TO_FARPLANE,
// TEXTURE_ALBEDO_GLOBAL, TEXTURE_ATLAS, TINT.
#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryVertexUtils.inc"

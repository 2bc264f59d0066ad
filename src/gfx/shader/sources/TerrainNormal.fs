// Terrain normal/depth pre-pass fragment shader.
// Still to be written. It will provide main; it reads uCameraPosition, uViewMatrix; it reacts to
// NORMAL_MAP, STIPPLE_TRANSPARENCY_ENABLED, TEXTURE_ATLAS.
#include "Shared/StippleTransparencyUtils.inc"
#include "Shared/TerrainTexture.inc"

// Terrain normal/depth pre-pass fragment shader, physically based variant.
// Still to be written. It will provide main; it reads uCameraPosition, uViewMatrix; it reacts to
// TEXTURE_ATLAS.
#include "Shared/TerrainTextureQX7.inc"

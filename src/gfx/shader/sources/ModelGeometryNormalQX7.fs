// Model normal/depth pre-pass fragment shader, physically based variant.
// Still to be written. It will provide main; it reads uAlphaTestThreshold, uCameraPosition,
// uTextureAnimationTime, uViewMatrix; it reacts to ALPHA_ENABLED, COMPRESSED_NORMALS,
// PER_FRAGMENT_TANGENTS, STIPPLE_TRANSPARENCY_ENABLED, TEXTURE_ATLAS, USE_NORMAL_MAP,
// VERTEX_COLOUR.
#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#include "Shared/StippleTransparencyUtils.inc"

// Terrain fragment shader, physically based variant.
// Still to be written. It will provide main; it reads uClipPlane; it reacts to CLIP_PLANE,
// CLIP_PLANE_CLAMP.
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/TerrainTextureQX7.inc"
#include "Shared/Caustics.inc"
#include "lighting/brdf/Fresnel.inc"
#include "lighting/Lighting.inc"

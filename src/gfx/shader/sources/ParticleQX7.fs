// Particle fragment shader, physically based variant.
// Still to be written. It will provide main; it reads uAtlasMeta, uClipPlane,
// uParticleInvSoftScale, uRefractionDepth, uTextureAtlas, uViewportLookupScale, uZBufferParams; it
// reacts to CLIP_PLANE, ETC_CHANNEL_SWIZZLE, FOG_DISTANCE, LIGHT_SCATTERING, REFRACTION,
// SOFT_PARTICLES.
#include "Shared/DepthUtils.inc"

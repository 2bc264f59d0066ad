// Particle fragment shader (soft particles, scattering).
// Still to be written. It will provide main; it reads uAtlasMeta, uCameraPosition, uClipPlane,
// uParticleInvSoftScale, uRefractionDepth, uTextureAtlas, uViewportLookupScale, uZBufferParams; it
// reacts to CLIP_PLANE, ETC_CHANNEL_SWIZZLE, FOG_DISTANCE, HDR_SCALE, LIGHT_SCATTERING,
// REFRACTION, SOFT_PARTICLES, SUNLIGHT_SHADOWS, VOLUMETRIC_SCATTERING.
#include "Shared/DepthUtils.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"

// Upsamples half-resolution volumetric scattering to full resolution using the nearest depth
// sample, with dithering.
// Still to be written. It will provide main; Dither, GetNearestDepthSample; defines
// VOLUMETRIC_SCATTERING; it reads uViewportLookupScale, uZBufferParams, sDepthTex,
// sHalfResDepthTex, sHalfResSourceTex, sSourceTex; it reacts to MSAA.
#include "Shared/MultisampleTexture.inc"
#include "Shared/DepthUtils.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"

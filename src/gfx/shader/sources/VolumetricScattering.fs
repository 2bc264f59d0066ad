// Volumetric scattering (ray march, dithered, optional scattering-only output).
// Still to be written. It will provide main; FetchWorldPos; defines SUNLIGHT_SHADOWS,
// VOLUMETRIC_SCATTERING; it reads uCameraPosition, uInvViewProjMatrix, uMieG, uMieGSky,
// uSampleCount, uViewMatrix, uViewportLookupScale, uVolumetricScatteringParameters,
// uZBufferParams, sDepthTex, sDitherTex, sSourceTex; it reacts to MSAA, OUTPUT_SCATTERING_ONLY.
#include "Shared/LightScattering/VSUniforms.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#include "Shared/DepthUtils.inc"

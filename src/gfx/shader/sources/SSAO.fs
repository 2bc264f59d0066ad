// Screen-space ambient occlusion.
// Still to be written. It will provide main; it reads uBaseSamples, uDepthTexture,
// uInverseNoiseTexSize, uMinSamples, uNoiseTexture, uNormalTexture, uParams, uSceneInvProjMatrix,
// uSceneProjectionMatrix, uViewportLookupScale, uZFar.
#include "Shared/DepthUtils.inc"

// Horizon-based ambient occlusion.
// Still to be written. It will provide main; ComputeAO, ComputeCoarseAO, FallOff, MinDiff,
// ReconstructNormal, RotateDirection; defines GENERATE_NORMALS; it reads uDepthTexture,
// uNoiseTexture, uNormalTexture, uParams, uSceneInvProjMatrix, uSceneProjectionMatrix,
// uViewportLookupScale.
#include "Shared/DepthUtils.inc"

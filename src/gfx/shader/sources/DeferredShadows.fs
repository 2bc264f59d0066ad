// Deferred sunlight shadows from depth and normals.
// Still to be written. It will provide main; it reads uDepthTexture, uInvViewSpaceSunDirection,
// uMappingParams, uNormalTexture, uSceneInvProjSunlightViewMatrix, uSceneInvViewMatrix,
// uSunlightShadowMap, uSunlightShadowTranslucencyMap, uViewMatrix, uViewportLookupScale,
// uZBufferParams; it reacts to DEBUG_SUNLIGHT_SHADOW_CASCADE, SUNLIGHT_SHADOWS.
#include "Shared/DepthUtils.inc"

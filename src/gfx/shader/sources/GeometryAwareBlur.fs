// Geometry-aware (depth) blur of ambient occlusion.
// Still to be written. It will provide main; BlurPass; defines BLUR_PASS, DIRECTION_SWIZZLE,
// KERNEL_RADIUS; it reads uDepthTexture, uGeometryAwareBlurParams, uSSAOTexture,
// uViewportLookupScale; it reacts to BLUR_VERTICAL, MSAA, MSAA_AVAILABLE.
#include "Shared/DepthUtils.inc"

// Depth of field composite from near and far blurs and focus.
// Still to be written. It will provide main; it reads uBokehParams, uDofFocalPoint, uDofParams,
// uZBufferParams, sBlurFarTex, sBlurNearTex, sFocusTex, sSourceDepthTex, sSourceTex.
#include "DepthOfFieldShared.inc"

// Depth of field scene blur (near or far).
// Still to be written. It will provide main; it reads uBokehParams, uDofFocalPoint, uDofParams,
// uFocusSize, uSamplePixelSizeAndIteration, uZBufferParams, sFocusTex, sSourceDepthTex,
// sSourceTex; it reacts to SCENE_BLUR_FAR, SCENE_BLUR_NEAR.
#include "DepthOfFieldShared.inc"

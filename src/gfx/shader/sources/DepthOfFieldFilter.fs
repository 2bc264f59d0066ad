// Depth of field filter pass (Kawase style).
// Still to be written. It will provide main; it reads uSamplePixelSizeAndIteration, sSourceTex.
#include "DepthOfFieldShared.inc"

// Depth of field focus estimate.
// Still to be written. It will provide main; it reads sSourceDepthTex, sSourceTex.
#include "DepthOfFieldShared.inc"

// Depth-aware separable blur of a half-resolution image.
// Still to be written. It will provide main; AddWeightedSample; it reads
// uBilateralBlurDirectionAndDepthFalloff, sDepthTex, sSourceTex.
#include "UndefineInOut.inc"
#include "DefineInOut.inc"

// Kawase blur pass.
// Still to be written. It will provide main; KawaseBlurFilter; it reads
// uSamplePixelSizeAndIteration, uSourceTexSlice, sSourceTex.
#include "KawaseFilter.inc"

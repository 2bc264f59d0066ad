// Tone mapping with bloom, blue shift and colour correction.
// Still to be written. It will provide main; it reads uBloomScale, uBlueShiftCoef, uExposureKey,
// uMaxAutoExposure, uMaxWhiteLum, uMinAutoExposure, uMinBlackLum, sAvgLumTex, sBloomTex,
// sSceneHDRTex; it reacts to BLOOM_ENABLED, BLUE_SHIFT_ENABLED, COLOUR_CORRECTION_ENABLED,
// OUTPUT_SRGB, TONE_MAPPING_ENABLED.
#include "ColourCorrection.inc"

// Bright pass for bloom: exposure from average luminance, threshold.
// Still to be written. It will provide main; it reads uBrightnessThreshold, uExposureKey,
// uMaxAutoExposure, uMaxWhiteLum, uMinAutoExposure, uMinBlackLum, sAvgLumTex, sSceneHDRTex; it
// reacts to BRIGHT_PASS_TONEMAP_ENABLED.

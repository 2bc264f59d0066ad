// Gaussian blur with offsets and weights (2D or texture array).
// Still to be written. It will provide main; it reads uSampleOffsetsWeights, uSourceTexSlice,
// sSourceTex; it reacts to USE_TEXTURE_ARRAY.

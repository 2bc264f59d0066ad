// Dual-filtering blur, down or up pass.
// Still to be written. It will provide main; DualFilteringDownscale, DualFilteringUpscale; it
// reads uSamplePixelAndHalfPixelSizes, uSourceTexSlice, sSourceTex; it reacts to DOWNSAMPLE_PASS.

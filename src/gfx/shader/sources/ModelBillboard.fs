// Billboard fragment shader.
// Still to be written. It will provide main; it reads uAlphaTestThreshold, uAtlasMeta,
// uTextureAtlas; it reacts to ETC_CHANNEL_SWIZZLE, FOG_DISTANCE, HDR_SCALE, HEAT_HAZE,
// LIGHT_SCATTERING.

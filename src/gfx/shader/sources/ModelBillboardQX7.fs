// Billboard fragment shader, physically based material variant.
// Still to be written. It will provide main; it reads uAlphaTestThreshold, uAtlasMeta,
// uTextureAtlas; it reacts to ETC_CHANNEL_SWIZZLE, FOG_DISTANCE, HEAT_HAZE, LIGHT_SCATTERING.

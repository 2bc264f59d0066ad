// The HDR composite: bloom added, auto-exposed tone mapping with the
// adapted luminance, clamp, the game's sRGB encode and the colour remaps,
// each as its define asks. The operator and luminance unpack texts are put
// in front by the program.
#include "ColourCorrection.inc"
uniform sampler2D sSceneHDRTex;
uniform sampler2D sAvgLumTex;
uniform sampler2D sBloomTex;
uniform float uBloomScale;
uniform float uBlueShiftCoef;
uniform float uExposureKey;
uniform float uMinAutoExposure;
uniform float uMaxAutoExposure;
uniform float uMinBlackLum;
uniform float uMaxWhiteLum;

in vec2 vTexCoord;

void main()
{
    vec4 source = texture2DLodCompat(sSceneHDRTex, vTexCoord, 0.0);
    vec3 c = source.rgb;
#ifdef BLOOM_ENABLED
    c += texture2DLodCompat(sBloomTex, vTexCoord, 0.0).rgb * uBloomScale;
#endif
#ifdef TONE_MAPPING_ENABLED
    float L = UnpackLuminanceExpFloat(texture2DLodCompat(sAvgLumTex, vec2(0.0, 0.0), 0.0));
#ifdef BLUE_SHIFT_ENABLED
    c = BlueShift(c, uBlueShiftCoef);
#endif
    c = ToneMap(c, L, uMinBlackLum, uMaxWhiteLum, uExposureKey, uMinAutoExposure, uMaxAutoExposure);
#endif
    c = clamp(c, 0.0, 1.0);
#ifdef OUTPUT_SRGB
    c = LinearToSRGBVornhaven(c);
#endif
#ifdef COLOUR_CORRECTION_ENABLED
    c = ColourCorrect(c);
#endif
    gl_FragColor = vec4(c, source.a);
}

// Bright pass of the bloom: the scene exposed by the average luminance
// (kept between the exposure limits), optionally tone mapped, less the
// brightness threshold. The program puts the tone mapping operators and the
// luminance unpack functions of the average-luminance texture in front.
uniform sampler2D sSceneHDRTex;
uniform sampler2D sAvgLumTex;
uniform float uBrightnessThreshold;
uniform float uExposureKey;
uniform float uMinAutoExposure;
uniform float uMaxAutoExposure;
uniform float uMinBlackLum;
uniform float uMaxWhiteLum;

in vec2 vTexCoord;

void main()
{
    vec3 colour = texture2DLodCompat(sSceneHDRTex, vTexCoord, 0.0).rgb;
    float averageLuminance = UnpackLuminanceExpFloat(texture2DLodCompat(sAvgLumTex, vec2(0.5, 0.5), 0.0));
    float exposure = clamp(uExposureKey / max(averageLuminance, 0.0001), uMinAutoExposure, uMaxAutoExposure);
    vec3 exposed = CalcExposedColor(colour, exposure);
#ifdef BRIGHT_PASS_TONEMAP_ENABLED
    exposed = ToneMap(exposed, uMinBlackLum, uMaxWhiteLum);
#endif
    gl_FragColor = vec4(max(exposed - vec3(uBrightnessThreshold), vec3(0.0)), 1.0);
}

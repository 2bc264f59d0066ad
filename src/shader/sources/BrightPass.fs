// Bright pass of the bloom: the scene colour, kept below the exposure limit,
// where its luminance is over the threshold; opaque black elsewhere. The
// program puts the tone mapping operators and the luminance unpack
// functions in front.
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
#ifdef BRIGHT_PASS_TONEMAP_ENABLED
    float averageLuminance = UnpackLuminanceExpFloat(texture2DLodCompat(sAvgLumTex, vec2(0.0, 0.0), 0.0));
    colour = ToneMap(colour, averageLuminance, uMinBlackLum, uMaxWhiteLum, uExposureKey, uMinAutoExposure,
                     uMaxAutoExposure);
#endif
    if (CalculateLuminance(colour) > uBrightnessThreshold)
        gl_FragColor = vec4(clamp(colour, vec3(0.0), vec3(uMaxAutoExposure)), 1.0);
    else
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}

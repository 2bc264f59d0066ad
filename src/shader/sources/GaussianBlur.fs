// Gaussian blur along one direction: 13 taps, each an offset in texture
// coordinates (st) and a weight (p). With USE_TEXTURE_ARRAY the source is
// one slice of a texture array.
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray sSourceTex;
uniform float uSourceTexSlice;
#define SAMPLE_SOURCE(coord) texture(sSourceTex, vec3(coord, uSourceTexSlice))
#else
uniform sampler2D sSourceTex;
#define SAMPLE_SOURCE(coord) texture2DLodCompat(sSourceTex, coord, 0.0)
#endif
uniform vec4 uSampleOffsetsWeights[13];

in vec2 vTexCoord;

void main()
{
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 13; ++i)
    {
        vec4 tap = uSampleOffsetsWeights[i];
        sum += SAMPLE_SOURCE(vTexCoord + tap.st).rgb * tap.p;
    }
    gl_FragColor = vec4(sum, 1.0);
}

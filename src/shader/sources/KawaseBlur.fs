// One Kawase blur pass: the mean of the four diagonal samples.
#ifdef USE_TEXTURE_ARRAY
uniform float uSourceTexSlice;
#endif
#include "KawaseFilter.inc"
uniform KAWASE_SAMPLER_TYPE sSourceTex;
uniform vec3 uSamplePixelSizeAndIteration;

in vec2 vTexCoord;

vec3 KawaseBlurFilter(vec2 uv)
{
    vec3 s0, s1, s2, s3;
    KawaseFilter3(sSourceTex, uv, uSamplePixelSizeAndIteration.st, uSamplePixelSizeAndIteration.p, s0, s1, s2, s3);
    return (s0 + s1 + s2 + s3) * 0.25;
}

void main()
{
    gl_FragColor = vec4(KawaseBlurFilter(vTexCoord), 1.0);
}

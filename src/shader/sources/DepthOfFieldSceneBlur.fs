// Depth of field scene blur, near (SCENE_BLUR_NEAR) or far (SCENE_BLUR_FAR):
// a Kawase pass over the pixels the focus map blurs, the far one keeping only
// samples that lie out of focus themselves, with a bokeh highlight of the
// brightest sample.
#include "DepthOfFieldShared.inc"
uniform sampler2D sSourceTex;
uniform sampler2D sSourceDepthTex;
uniform sampler2D sFocusTex;
uniform vec3 uSamplePixelSizeAndIteration;
uniform vec2 uFocusSize;
uniform vec4 uBokehParams;

in vec2 vTexCoord;

void main()
{
    vec2 focus = texture2DLodCompat(sFocusTex, vTexCoord, 0.0).st;
    vec2 p = uSamplePixelSizeAndIteration.st;
    float it = uSamplePixelSizeAndIteration.p;
#ifdef SCENE_BLUR_NEAR
    float factor = focus.s;
    float scale = uBokehParams.p;
    if (factor <= 0.0)
    {
        vec4 n = KawaseFilter1(sFocusTex, vTexCoord, uFocusSize, it);
        if (max(max(n.s, n.t), max(n.p, n.q)) > 0.0)
            gl_FragColor = vec4(texture2DLodCompat(sSourceTex, vTexCoord, 0.0).rgb, 1.0);
        else
            discard;
        return;
    }
#else
    float factor = focus.t;
    float scale = uBokehParams.q;
    if (factor <= 0.0)
        discard;
#endif
    vec3 s[4];
    KawaseFilter3(sSourceTex, vTexCoord, p, it, s[0], s[1], s[2], s[3]);
    vec3 f = vec3(0.0);
    vec3 sum = vec3(0.0);
    float m = 0.0;
#ifdef SCENE_BLUR_FAR
    vec4 depths = KawaseFilter1(sSourceDepthTex, vTexCoord, p, it);
    for (int i = 0; i < 4; ++i)
    {
        float d = FocusDistance(GetVec4ElementByNonConst(i, depths));
        if (d >= uDofParams.p + 0.1 * uDofParams.q || -d >= uDofParams.s + 0.1 * uDofParams.t)
        {
            f = max(f, s[i]);
            sum += s[i];
            m += 1.0;
        }
    }
    vec3 avg = m > 0.0 ? sum / m : texture2DLodCompat(sSourceTex, vTexCoord, 0.0).rgb;
#else
    for (int i = 0; i < 4; ++i)
    {
        f = max(f, s[i]);
        sum += s[i];
    }
    vec3 avg = sum / 4.0;
#endif
    gl_FragColor = vec4(mix(avg, f * scale, smoothstep(uBokehParams.s, uBokehParams.t, f)), 1.0);
}

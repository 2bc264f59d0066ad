// Depth downsample: the four depth texels under a destination texel combined
// with DEPTH_DOWNSAMPLE_OP (min unless the program defines another), read
// from a multisampled depth texture under MSAA. The texel size of the source
// is uViewportLookupScale.st: with VIEWPORTLOOKUPSCALE from the renderer's
// block, else from the plain uniform the depth chains set.
#include "Shared/MultisampleTexture.inc"
#ifndef DEPTH_DOWNSAMPLE_OP
#define DEPTH_DOWNSAMPLE_OP min
#endif
uniform SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;
#if defined(VIEWPORTLOOKUPSCALE)
#ifndef SHARED_VIEWPORTLOOKUPSCALE_UNIFORMS_INC
#define SHARED_VIEWPORTLOOKUPSCALE_UNIFORMS_INC
UNIFORM_BUFFER_BEGIN(ViewportLookupScale)
    uniform highp vec4 uViewportLookupScale;
UNIFORM_BUFFER_END
#endif
#else
uniform highp vec4 uViewportLookupScale;
#endif

in vec2 vTexCoord;

void main()
{
#if !defined(VIEWPORTLOOKUPSCALE) && defined(MSAA_SAMPLERS_ENABLED)
    vec2 texel = 1.0 / vec2(textureSize(sDepthTex));
#else
    vec2 texel = uViewportLookupScale.st;
#endif
    vec2 base = vTexCoord - 0.5 * texel;
    float d0 = texture2DMultisample(sDepthTex, base, 0).s;
    float d1 = texture2DMultisample(sDepthTex, base + vec2(texel.s, 0.0), 0).s;
    float d2 = texture2DMultisample(sDepthTex, base + vec2(0.0, texel.t), 0).s;
    float d3 = texture2DMultisample(sDepthTex, base + texel, 0).s;
    float d = DEPTH_DOWNSAMPLE_OP(DEPTH_DOWNSAMPLE_OP(d0, d1), DEPTH_DOWNSAMPLE_OP(d2, d3));
    gl_FragColor = vec4(d);
    gl_FragDepth = d;
}

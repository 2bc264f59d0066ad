// Depth downsample: the four depth texels under a destination texel combined
// with DEPTH_DOWNSAMPLE_OP (min unless the program defines another), read
// from a multisampled depth texture under MSAA. With VIEWPORTLOOKUPSCALE the
// texel size comes from uViewportLookupScale.pq, else from its st as the chains set it.
#include "Shared/MultisampleTexture.inc"
#ifndef DEPTH_DOWNSAMPLE_OP
#define DEPTH_DOWNSAMPLE_OP min
#endif
uniform SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;
// With VIEWPORTLOOKUPSCALE the renderer's block (texel size in pq); without
// it the depth chains' own (1 / width, 1 / height, width, height).
uniform highp vec4 uViewportLookupScale;

in vec2 vTexCoord;

void main()
{
#ifdef VIEWPORTLOOKUPSCALE
    vec2 texel = uViewportLookupScale.pq;
#elif defined(MSAA_SAMPLERS_ENABLED)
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

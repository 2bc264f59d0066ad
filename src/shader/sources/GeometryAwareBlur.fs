// Geometry-aware blur of the ambient occlusion, one direction a pass (x, or
// y with BLUR_VERTICAL): seven taps whose Gaussian weights fall off with the
// difference of their view depth from the centre's, so that occlusion does
// not bleed across an edge. Sky (depth 1.0) stays open.
#include "Shared/DepthUtils.inc"
#define KERNEL_RADIUS 3
#if defined(BLUR_VERTICAL)
#define DIRECTION_SWIZZLE(v) vec2(0.0, (v).t)
#else
#define DIRECTION_SWIZZLE(v) vec2((v).s, 0.0)
#endif
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform sampler2D uSSAOTexture;
// (n * f, n - f, f, sharpness)
uniform highp vec4 uGeometryAwareBlurParams;
in highp vec2 vTextureUV;

highp vec2 BlurTexelSize()
{
#if defined(VIEWPORTLOOKUPSCALE)
    return uViewportLookupScale.st;
#else
    return 1.0 / vec2(DEPTH_UTILS_TEXTURE_SIZE(uDepthTexture));
#endif
}

// The occlusion texel under the coordinate; the target is never multisampled.
highp float BlurOcclusion(highp vec2 texCoord)
{
#if __VERSION__ >= 130
    ivec2 size = textureSize(uSSAOTexture, 0);
    return texelFetch(uSSAOTexture, clamp(ivec2(floor(texCoord * vec2(size))), ivec2(0), size - ivec2(1)), 0).s;
#else
    return texture2DLodCompat(uSSAOTexture, texCoord, 0.0).s;
#endif
}

// One tap: its occlusion weighted by distance along the kernel and depth
// difference from the centre.
#define BLUR_PASS(k) { highp vec2 at = vTextureUV + DIRECTION_SWIZZLE(texel) * float(k); highp float dz = (GetViewSpaceDepth(uDepthTexture, at, uGeometryAwareBlurParams.stp) - centreDepth) * uGeometryAwareBlurParams.q; highp float w = exp2(-float((k) * (k)) / 4.5 - dz * dz); sum += w * BlurOcclusion(at); weights += w; }

highp float BlurPass(highp vec2 texel, highp float centreDepth)
{
    highp float sum = BlurOcclusion(vTextureUV);
    highp float weights = 1.0;
    for (int k = -KERNEL_RADIUS; k <= KERNEL_RADIUS; ++k)
    {
        if (k == 0)
            continue;
        BLUR_PASS(k)
    }
    return sum / weights;
}

void main()
{
    highp float d = DEPTH_UTILS_FETCH(uDepthTexture, vTextureUV).s;
    if (d == 1.0)
    {
        gl_FragColor = vec4(1.0);
        return;
    }
    highp float ao = BlurPass(BlurTexelSize(), GetViewSpaceDepth(d, uGeometryAwareBlurParams.stp));
    gl_FragColor = vec4(ao, ao, ao, 1.0);
}

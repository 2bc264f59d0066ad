// The fog's composite at full resolution: of the four half-resolution texels
// around a pixel it takes the fog terms of the one whose view depth lies
// nearest the pixel's own, so that fog does not bleed across edges, lays them
// over the scene colour and breaks the bands with the ordered dither. The
// Sunlight block is declared in front; uViewportLookupScale holds the half
// resolution (st the size of one of its texels).
#define VOLUMETRIC_SCATTERING
#define VOLUMETRIC_FOG_PASS
#include "Shared/MultisampleTexture.inc"
#include "Shared/DepthUtils.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#ifndef SHARED_VIEWPORTLOOKUPSCALE_UNIFORMS_INC
#define SHARED_VIEWPORTLOOKUPSCALE_UNIFORMS_INC
UNIFORM_BUFFER_BEGIN(ViewportLookupScale)
    uniform highp vec4 uViewportLookupScale;
UNIFORM_BUFFER_END
#endif
uniform SAMPLER_2D_AUTO_MULTISAMPLE sSourceTex;
uniform SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;
uniform sampler2D sHalfResSourceTex;
uniform sampler2D sHalfResDepthTex;
// (n f, n - f, f, 1 / f) of the view's near and far depths.
uniform highp vec4 uZBufferParams;

in vec2 vTexCoord;

highp float VolumetricViewDepth(highp float depth)
{
    return uZBufferParams.s / (uZBufferParams.p + depth * uZBufferParams.t);
}

// The texture coordinate of the half-resolution texel nearest in depth.
vec2 GetNearestDepthSample(vec2 texCoord, highp float viewDepth)
{
    vec2 texel = uViewportLookupScale.st;
    vec2 first = (floor(texCoord / texel - 0.5) + 0.5) * texel;
#if defined(USE_TEXTURE_GATHER) && defined(textureGatherCompat)
    highp vec4 depths = textureGatherCompat(sHalfResDepthTex, first + 0.5 * texel, texel);
#else
    highp vec4 depths = vec4(texture2DLodCompat(sHalfResDepthTex, first, 0.0).s,
                             texture2DLodCompat(sHalfResDepthTex, first + vec2(texel.s, 0.0), 0.0).s,
                             texture2DLodCompat(sHalfResDepthTex, first + vec2(0.0, texel.t), 0.0).s,
                             texture2DLodCompat(sHalfResDepthTex, first + texel, 0.0).s);
#endif
    vec4 distances = abs(vec4(VolumetricViewDepth(depths.s), VolumetricViewDepth(depths.t),
                              VolumetricViewDepth(depths.p), VolumetricViewDepth(depths.q)) - viewDepth);
    vec2 nearest = first;
    float best = distances.s;
    if (distances.t < best) { best = distances.t; nearest = first + vec2(texel.s, 0.0); }
    if (distances.p < best) { best = distances.p; nearest = first + vec2(0.0, texel.t); }
    if (distances.q < best) { nearest = first + texel; }
    return nearest;
}

vec3 Dither(vec3 colour)
{
    int x = int(mod(gl_FragCoord.s, 4.0));
    int y = int(mod(gl_FragCoord.t, 4.0));
    return colour + (uVolumetricDitherMat[y][x] - 0.5) / 255.0;
}

void main()
{
    highp float depth = texture2DMultisample(sDepthTex, vTexCoord, 0).s;
    vec2 nearest = GetNearestDepthSample(vTexCoord, VolumetricViewDepth(depth));
    vec3 terms = texture2DLodCompat(sHalfResSourceTex, nearest, 0.0).rgb;
    vec3 colour = texture2DMultisample(sSourceTex, vTexCoord, 0).rgb;
    gl_FragColor = vec4(max(Dither(ApplyVolumetricScattering(colour, terms)), vec3(0.0)), 1.0);
}

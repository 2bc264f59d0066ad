// The fog's ray march, one ray a pixel from the camera to the depth under it,
// its start moved by the ordered dither so that neighbouring pixels sample
// between each other's steps. With OUTPUT_SCATTERING_ONLY it writes the terms
// (sunlit, ambient, transmittance) for the composite; otherwise it lays them
// over the scene colour itself.
#ifndef SUNLIGHT_SHADOWS
#define SUNLIGHT_SHADOWS
#endif
#define VOLUMETRIC_SCATTERING
// The Sunlight block is written in front of this file.
#define VOLUMETRIC_FOG_PASS
uniform highp vec3 uCameraPosition;
uniform highp mat4 uViewMatrix;
#include "Shared/LightScattering/VSUniforms.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#include "Shared/DepthUtils.inc"
uniform SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;
uniform sampler2D sDitherTex;
#if !defined(OUTPUT_SCATTERING_ONLY)
uniform SAMPLER_2D_AUTO_MULTISAMPLE sSourceTex;
#endif
uniform highp mat4 uInvViewProjMatrix;
// (n f, n - f, f, 1 / f) of the view's near and far depths.
uniform highp vec4 uZBufferParams;
uniform int uSampleCount;
// The phase factors of the sky, where nothing was drawn.
uniform vec4 uMieGSky;

// The world position under a texture coordinate of the depth, and the depth.
highp vec4 FetchWorldPos(vec2 texCoord)
{
    highp float depth = texture2DMultisample(sDepthTex, texCoord, 0).s;
    highp vec4 world = uInvViewProjMatrix * vec4(texCoord * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    return vec4(world.stp / world.q, depth);
}

void main()
{
    vec2 texCoord = gl_FragCoord.st * uViewportLookupScale.st;
    highp vec4 world = FetchWorldPos(texCoord);
    vec4 mieG = world.q >= 1.0 ? uMieGSky : uMieG;
    float jitter = texture2DLodCompat(sDitherTex, gl_FragCoord.st * INV_DITHER_SIZE, 0.0).r;
    vec3 terms = GetScatteredInRay(world.stp, uSampleCount, jitter, mieG);
#if defined(OUTPUT_SCATTERING_ONLY)
    gl_FragColor = vec4(terms, 1.0);
#else
    vec3 colour = texture2DMultisample(sSourceTex, texCoord, 0).rgb;
    gl_FragColor = vec4(ApplyVolumetricScattering(colour, terms), 1.0);
#endif
}

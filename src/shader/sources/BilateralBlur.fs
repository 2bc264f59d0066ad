// One direction of the depth-aware blur of the half-resolution fog: seven taps
// along uBilateralBlurDirectionAndDepthFalloff.st (one texel apart), each
// weighed down by how far its depth lies from the centre's. The depth
// difference is taken relative to the distance, (1 - depth) standing for the
// inverse of the view depth, so that the fall-off (z) means the same near and far.
#include "UndefineInOut.inc"
uniform sampler2D sSourceTex;
uniform sampler2D sDepthTex;
uniform highp vec4 uBilateralBlurDirectionAndDepthFalloff;

void AddWeightedSample(vec2 texCoord, highp float centreDepth, float spatialWeight, inout vec3 total,
                       inout float totalWeight)
{
    highp float depth = texture2DLodCompat(sDepthTex, texCoord, 0.0).s;
    highp float difference = abs(depth - centreDepth) / max(1.0 - min(depth, centreDepth), 0.000001);
    float weight = spatialWeight * exp(-difference * uBilateralBlurDirectionAndDepthFalloff.p);
    total += texture2DLodCompat(sSourceTex, texCoord, 0.0).rgb * weight;
    totalWeight += weight;
}
#include "DefineInOut.inc"

in vec2 vTexCoord;

void main()
{
    highp float centreDepth = texture2DLodCompat(sDepthTex, vTexCoord, 0.0).s;
    vec2 step = uBilateralBlurDirectionAndDepthFalloff.st;
    vec3 total = vec3(0.0);
    float totalWeight = 0.0;
    AddWeightedSample(vTexCoord - 3.0 * step, centreDepth, 0.106, total, totalWeight);
    AddWeightedSample(vTexCoord - 2.0 * step, centreDepth, 0.140, total, totalWeight);
    AddWeightedSample(vTexCoord - step, centreDepth, 0.165, total, totalWeight);
    AddWeightedSample(vTexCoord, centreDepth, 0.178, total, totalWeight);
    AddWeightedSample(vTexCoord + step, centreDepth, 0.165, total, totalWeight);
    AddWeightedSample(vTexCoord + 2.0 * step, centreDepth, 0.140, total, totalWeight);
    AddWeightedSample(vTexCoord + 3.0 * step, centreDepth, 0.106, total, totalWeight);
    gl_FragColor = vec4(total / max(totalWeight, 0.000001), 1.0);
}

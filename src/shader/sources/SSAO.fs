// Screen-space ambient occlusion: up to uBaseSamples depth samples around the
// pixel, fewer with distance (never below uMinSamples), each in a direction
// from the noise texture; a sample above the surface occludes by its height
// over the distance squared. 1 is open, 0 occluded.
#include "Shared/DepthUtils.inc"
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uNormalTexture;
uniform sampler2D uNoiseTexture;
uniform highp mat4 uSceneInvProjMatrix;
uniform highp mat4 uSceneProjectionMatrix;
// (radius scale, intensity, bias, sampling radius)
uniform highp vec4 uParams;
uniform highp vec2 uInverseNoiseTexSize;
uniform highp float uZFar;
uniform highp float uMinSamples;
uniform highp float uBaseSamples;
in highp vec2 vTextureUV;
void main()
{
    highp vec3 stored = DEPTH_UTILS_FETCH(uNormalTexture, vTextureUV).stp;
    if (stored == vec3(0.0))
    {
        gl_FragColor = vec4(1.0);
        return;
    }
    // The pre-pass stores the view normal with z turned.
    highp vec3 normal = NormalUnpackSphereMap(stored.st) * vec3(1.0, 1.0, -1.0);
    highp vec3 position = GetViewSpacePos(uDepthTexture, vTextureUV, uSceneInvProjMatrix);
    highp float z = GetViewSpaceDepthFromPos(position);
    highp float radius = uParams.q / z;
    highp float samples = max(uBaseSamples * uZFar / (uZFar + uBaseSamples * z), uMinSamples);
    int count = int(min(uBaseSamples, samples));
    highp float sum = 0.0;
    for (int k = 0; k < count; ++k)
    {
        highp float fk = float(k);
        highp vec2 noise = texture2DLodCompat(uNoiseTexture, vec2(fk * uInverseNoiseTexSize.s, fk * uInverseNoiseTexSize.s * uInverseNoiseTexSize.t), 0.0).st;
        highp vec2 direction = normalize(noise * 2.0 - 1.0);
        highp vec3 q = GetViewSpacePos(uDepthTexture, vTextureUV + direction * radius, uSceneInvProjMatrix);
        highp vec3 d = q - position;
        sum += max(0.0, dot(d, normal) - uParams.p) / (dot(d, d) + 0.00001);
    }
    highp float ao = max(0.0, 1.0 - 2.0 * uParams.t / samples * sum);
    gl_FragColor = vec4(vec3(ao), 1.0);
}

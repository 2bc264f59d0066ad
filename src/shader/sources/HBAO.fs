// Horizon-based ambient occlusion: four directions a quarter turn apart,
// turned by the noise texel under the pixel, four steps each through a
// radius that shrinks with distance; each sample occludes by how far it rises
// above the surface's tangent plane, fading out at the world radius.
#include "Shared/DepthUtils.inc"
#define NUM_DIRECTIONS 4
#define NUM_STEPS 4
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uNormalTexture;
uniform sampler2D uNoiseTexture;
uniform highp mat4 uSceneInvProjMatrix;
uniform highp mat4 uSceneProjectionMatrix;
// (world radius r, -1 / r^2, angle bias, power)
uniform highp vec4 uParams;
in highp vec2 vTextureUV;

// The G-buffer's size in texels: the lookup-scale block holds it while the
// pass runs.
highp vec2 HbaoTargetSize()
{
#if defined(VIEWPORTLOOKUPSCALE)
    return uViewportLookupScale.pq;
#else
    return vec2(DEPTH_UTILS_TEXTURE_SIZE(uDepthTexture));
#endif
}

highp vec3 HbaoViewPos(highp vec2 pixel, highp vec2 size)
{
    return GetViewSpacePos(uDepthTexture, pixel / size, uSceneInvProjMatrix);
}

// Normals come from the G-buffer; rebuilding them from depth is kept for a
// G-buffer without them.
#if defined(GENERATE_NORMALS)
highp vec3 MinDiff(highp vec3 p, highp vec3 a, highp vec3 b)
{
    highp vec3 u = a - p;
    highp vec3 v = p - b;
    return dot(u, u) < dot(v, v) ? u : v;
}

highp vec3 ReconstructNormal(highp vec2 pixel, highp vec3 p, highp vec2 size)
{
    highp vec3 r = HbaoViewPos(pixel + vec2(1.0, 0.0), size);
    highp vec3 l = HbaoViewPos(pixel - vec2(1.0, 0.0), size);
    highp vec3 t = HbaoViewPos(pixel + vec2(0.0, 1.0), size);
    highp vec3 b = HbaoViewPos(pixel - vec2(0.0, 1.0), size);
    return normalize(cross(MinDiff(p, r, l), MinDiff(p, t, b)));
}
#endif

highp vec2 RotateDirection(highp vec2 direction, highp vec2 cosSin)
{
    return vec2(direction.s * cosSin.s - direction.t * cosSin.t, direction.s * cosSin.t + direction.t * cosSin.s);
}

highp float FallOff(highp float distanceSquared)
{
    return clamp(distanceSquared * uParams.t + 1.0, 0.0, 1.0);
}

highp float ComputeAO(highp vec3 p, highp vec3 n, highp vec3 s)
{
    highp vec3 v = s - p;
    highp float vv = dot(v, v);
    return clamp(dot(n, v) * inversesqrt(max(vv, 1e-12)) - uParams.p, 0.0, 1.0) * FallOff(vv);
}

highp float ComputeCoarseAO(highp vec2 pixel, highp vec3 p, highp vec3 n, highp vec3 noise, highp vec2 size)
{
    highp float radius = size.t * uParams.s / GetViewSpaceDepthFromPos(p);
    highp float stepSize = radius / 5.0;
    highp float sum = 0.0;
    for (int d = 0; d < NUM_DIRECTIONS; ++d)
    {
        highp float angle = 1.5707963 * float(d);
        highp vec2 direction = RotateDirection(vec2(cos(angle), sin(angle)), noise.st);
        highp float ray = noise.p * stepSize + 1.0;
        for (int s = 0; s < NUM_STEPS; ++s)
        {
            highp vec2 at = pixel + floor(direction * ray + 0.5);
            sum += ComputeAO(p, n, HbaoViewPos(at, size));
            ray += stepSize;
        }
    }
    return sum;
}

void main()
{
    highp vec3 stored = DEPTH_UTILS_FETCH(uNormalTexture, vTextureUV).stp;
    if (stored == vec3(0.0))
    {
        gl_FragColor = vec4(1.0);
        return;
    }
    highp vec2 size = HbaoTargetSize();
    highp vec2 pixel = gl_FragCoord.st;
    highp vec3 p = GetViewSpacePos(uDepthTexture, vTextureUV, uSceneInvProjMatrix);
#if defined(GENERATE_NORMALS)
    highp vec3 n = ReconstructNormal(pixel, p, size);
#else
    // The pre-pass stores the view normal with z turned.
    highp vec3 n = NormalUnpackSphereMap(stored.st) * vec3(1.0, 1.0, -1.0);
#endif
    highp vec3 noise = texture2DLodCompat(uNoiseTexture, gl_FragCoord.st / 4.0, 0.0).stp;
    highp float sum = ComputeCoarseAO(pixel, p, n, noise, size);
    highp float ao = clamp(1.0 - 2.0 * sum / ((1.0 - uParams.p) * float(NUM_DIRECTIONS * NUM_STEPS)), 0.0, 1.0);
    gl_FragColor = vec4(vec3(pow(ao, uParams.q)), 1.0);
}

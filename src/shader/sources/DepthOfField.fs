// Depth of field composite: the near blur over what is in front of the
// focus, the far blur behind it, by the focus map and the scene depth.
#include "DepthOfFieldShared.inc"
uniform sampler2D sSourceTex;
uniform sampler2D sBlurFarTex;
uniform sampler2D sBlurNearTex;
uniform sampler2D sFocusTex;
uniform sampler2D sSourceDepthTex;
uniform vec4 uBokehParams;

in vec2 vTexCoord;

void main()
{
    vec2 focus = texture2DLodCompat(sFocusTex, vTexCoord, 0.0).st;
    vec3 scene = texture2DLodCompat(sSourceTex, vTexCoord, 0.0).rgb;
    vec3 c = scene;
    float v = focus.s;
    if (v > 0.0)
        c = mix(c, texture2DLodCompat(sBlurNearTex, vTexCoord, 0.0).rgb, v);
    if (focus.t > 0.0)
    {
        float d = FocusDistance(texture2DLodCompat(sSourceDepthTex, vTexCoord, 0.0).r);
        float e = smoothstep(uDofParams.p, uDofParams.p + uDofParams.q, d);
        vec3 t = mix(scene, texture2DLodCompat(sBlurFarTex, vTexCoord, 0.0).rgb, e);
        c = mix(c, t, step(v, e));
    }
    gl_FragColor = vec4(c, 1.0);
}

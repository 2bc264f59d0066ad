// Deferred sun shadows: each pixel's world position rebuilt from the scene
// depth, looked up in the cascaded shadow map, and the light that reaches
// it written to red (1 lit, 0 in shadow) for the lit passes to read back
// through uShadowBuffer. The sky and faces turned from the sun stay 1: the
// first has no shadow, the second is dark through its own light term.
#include "Shared/DepthUtils.inc"
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uNormalTexture;
uniform highp mat4 uSceneInvViewMatrix;
uniform highp mat4 uSceneInvProjSunlightViewMatrix;
uniform vec4 uInvViewSpaceSunDirection;
in vec2 vTextureUV;
void main()
{
    highp vec2 uv = gl_FragCoord.xy * uViewportLookupScale.xy;
    highp float depth = DEPTH_UTILS_FETCH(uDepthTexture, uv).r;
    vec3 colour = vec3(1.0);
#if defined(SUNLIGHT_SHADOWS)
    if (depth < 1.0) {
        // The screen position goes straight into the sun's view; the sun's
        // view is rigid, so its transpose brings it back to the world.
        highp vec3 sunPosition = GetViewSpacePos(uv, depth, uSceneInvProjSunlightViewMatrix);
        highp mat3 sunAxes = Mat4ToMat3(uSunlightViewMatrix);
        highp vec3 worldPosition = transpose(sunAxes) * (sunPosition - uSunlightViewMatrix[3].xyz);
        highp float viewDepth = (uViewMatrix * vec4(worldPosition, 1.0)).z;
        // The pre-pass stores the view normal with z turned.
        vec3 viewNormal = NormalUnpackSphereMap(DEPTH_UTILS_FETCH(uNormalTexture, uv).rg) * vec3(1.0, 1.0, -1.0);
        if (dot(viewNormal, uInvViewSpaceSunDirection.xyz) > 0.0)
            colour = vec3(DirLightShadowAtten(worldPosition, viewDepth));
#if defined(DEBUG_SUNLIGHT_SHADOW_CASCADE)
        colour *= ShadowMapCascadeColour(ShadowMapSelectCascadeBySplit(viewDepth));
#endif
    }
#endif
    gl_FragColor = vec4(colour, 1.0);
}

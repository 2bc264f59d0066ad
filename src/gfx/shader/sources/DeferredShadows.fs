// Deferred sun shadows: each pixel's world position rebuilt from the scene
// depth, looked up in the cascaded shadow map, and the light that reaches
// it written to red (1 lit, 0 in shadow) for the lit passes to read back
// through uShadowBuffer. The sky and faces turned from the sun stay 1: the
// first has no shadow, the second is dark through its own light term.
#include "Shared/DepthUtils.inc"
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform sampler2D uNormalTexture;
uniform highp mat4 uSceneInvViewMatrix;
uniform highp mat4 uSceneInvProjSunlightViewMatrix;
uniform vec4 uInvViewSpaceSunDirection;
in vec2 vTextureUV;
void main()
{
    vec2 uv = gl_FragCoord.xy * uViewportLookupScale.xy;
    float depth = texture2DMultisample(uDepthTexture, uv, 0).r;
    vec3 colour = vec3(1.0);
#if defined(SUNLIGHT_SHADOWS)
    if (depth < 1.0) {
        // uZBufferParams: (near x far, near - far, far).
        float viewDepth = uZBufferParams.x / (depth * uZBufferParams.y + uZBufferParams.z);
        vec2 ndc = uv * 2.0 - 1.0;
        // The view looks down +z, so clip w is the view depth.
        vec3 viewPosition = vec3(viewDepth * (ndc.x - uProjectionMatrix[2][0]) / uProjectionMatrix[0][0],
                                 viewDepth * (ndc.y - uProjectionMatrix[2][1]) / uProjectionMatrix[1][1], viewDepth);
        vec3 worldPosition = (uSceneInvViewMatrix * vec4(viewPosition, 1.0)).xyz;
        vec3 viewNormal = NormalUnpackSphereMap(texture2D(uNormalTexture, uv).rg);
        if (dot(viewNormal, uInvViewSpaceSunDirection.xyz) > 0.0)
            colour = vec3(DirLightShadowAtten(worldPosition, viewDepth));
#if defined(DEBUG_SUNLIGHT_SHADOW_CASCADE)
        colour *= ShadowMapCascadeColour(ShadowMapSelectCascadeBySplit(viewDepth));
#endif
    }
#endif
    gl_FragColor = vec4(colour, 1.0);
}

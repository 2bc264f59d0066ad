// Model normal and depth pre-pass fragment shader: the alpha-tested
// fragments' view-space normal (turned by the material's normal map) packed into red and green, the view depth into
// blue and alpha, as the terrain's pre-pass writes them.
#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
void main()
{
#if defined(ALPHA_ENABLED)
    float alpha = 1.0;
#if defined(VERTEX_COLOUR)
    alpha *= vVertexAlbedo.a;
#endif
#if defined(TEXTURE_ATLAS)
    alpha *= SampleTextures(vTextureUV.st, vMaterialSettingsSlotXY_BatchFlags.xy).a;
#endif
    if (alpha <= uAlphaTestThreshold)
        discard;
#endif
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(GetStippleTransparencyAlpha(1.0, (uViewMatrix * vec4(vWorldPosition, 1.0)).z), gl_FragCoord.xy))
        discard;
#endif
    vec3 normal = normalize(vNormal);
#if defined(USE_NORMAL_MAP)
    normal = ApplyNormalMap(normal, vTangent, UnpackNormal(SampleNormalTexture(vTextureUV.st, vMaterialSettingsSlotXY_BatchFlags.xy)));
#endif
    vec3 viewNormal = normalize(Mat4ToMat3(uViewMatrix) * normal);
    // The view looks down +z: the depth in front of the eye, over the far
    // plane's (uZBufferParams.z) so that it fits the two channels.
    float viewDepth = (uViewMatrix * vec4(vWorldPosition, 1.0)).z;
    // The view looks down +z, so a face towards the eye has a negative z:
    // stored with z turned it lands on the packing's exact pole, not on the
    // rim where 8 bits lose its direction.
    gl_FragColor = vec4(NormalPackSphereMap(viewNormal * vec3(1.0, 1.0, -1.0)), PackFloatToVec2(clamp(viewDepth / uZBufferParams.z, 0.0, 0.999999)));
}

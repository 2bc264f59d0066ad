// Model normal and depth pre-pass fragment shader of the physically based
// materials; their normals (turned by the normal map) and depth are written
// as the plain ones are.
#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#include "Shared/StippleTransparencyUtils.inc"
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
    vec4 albedoTexel;
    vec4 normalTexel;
    vec4 surface;
    SampleTexturesQX7(vTextureUV.st, vMaterialSettingsSlotXY_BatchFlags.xy, albedoTexel, normalTexel, surface);
    normal = ApplyNormalMap(normal, vTangent, UnpackNormal(normalTexel));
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

// Terrain normal and depth pre-pass: the view-space normal packed into
// red and green, the view depth into blue and alpha; far terrain is
// stippled away as its colour pass stipples it. With normal maps the normal
// is the tile's mapped one, the normal its colour pass lights, so that what
// reads this target (ambient occlusion, the deferred shadows) sees the same
// ground.
#include "Shared/StippleTransparencyUtils.inc"
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
#include "Shared/TextureSettings.inc"
#include "Shared/TerrainTexture.inc"
#include "Shared/NormalMap.inc"
#endif
void main()
{
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(GetStippleTransparencyAlpha(1.0, (uViewMatrix * vec4(vWorldPosition, 1.0)).z), gl_FragCoord.xy))
        discard;
#endif
    vec3 worldNormal = normalize(vNormal);
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
    worldNormal = ApplyNormalMapTerrain(worldNormal, SampleTerrainNormals(vWorldPosition, vMaterialSettingsSlots1D, vTextureScale, vTextureWeight));
#endif
    vec3 viewNormal = normalize(Mat4ToMat3(uViewMatrix) * worldNormal);
    // The view looks down +z: the depth in front of the eye, over the far
    // plane's (uZBufferParams.z) so that it fits the two channels.
    float viewDepth = (uViewMatrix * vec4(vWorldPosition, 1.0)).z;
    // The view looks down +z, so a face towards the eye has a negative z:
    // stored with z turned it lands on the packing's exact pole, not on the
    // rim where 8 bits lose its direction.
    gl_FragColor = vec4(NormalPackSphereMap(viewNormal * vec3(1.0, 1.0, -1.0)), PackFloatToVec2(clamp(viewDepth / uZBufferParams.z, 0.0, 0.999999)));
}

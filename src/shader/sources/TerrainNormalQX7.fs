// Terrain normal and depth pre-pass of the physically based generation: the
// view-space normal packed into red and green, the view depth into blue and
// alpha. With normal maps the normal is the tile's mapped one, read through
// the three-texture settings blocks as its colour pass reads it.
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
#include "Shared/TextureSettingsQX7.inc"
#include "Shared/TerrainTextureQX7.inc"
#include "Shared/NormalMap.inc"
#endif
void main()
{
    vec3 worldNormal = normalize(vNormal);
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
    vec3 mapped;
    vec4 surface;
    SampleTerrainNormalsAndSurfaces(vWorldPosition, vMaterialSettingsSlots1D, vTextureScale, vTextureWeight, mapped, surface);
    worldNormal = ApplyNormalMapTerrain(worldNormal, mapped);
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

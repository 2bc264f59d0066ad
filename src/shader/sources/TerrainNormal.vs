// Terrain normal and depth pre-pass: world position and normal.
void main()
{
    vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);
    vWorldPosition = worldPosition.xyz;
    vNormal = normalize(Mat4ToMat3(uModelMatrix) * aVertexNormal_FogProportion.xyz);
#if defined(NORMAL_MAP) && defined(TEXTURE_ATLAS)
    vec4 slots = aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;
    vMaterialSettingsSlots1D = vec3(slots.x + slots.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT, slots.z + slots.w * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT, aMaterialSettingsSlotXY3.x + aMaterialSettingsSlotXY3.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT);
    vTextureScale = aTextureScale.xyz;
    vTextureWeight = aTextureWeight.xyz;
#endif
    gl_Position = uViewProjMatrix * worldPosition;
}

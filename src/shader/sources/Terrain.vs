// Terrain vertex shader: the ground in world space, its colour and normal,
// the atlas slots and weights of its textures, and the scattering or fog
// terms of the view distance.
void main()
{
    vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);
    vec4 viewPosition = uViewMatrix * worldPosition;
    // The views look along +z: the depth in front of the camera is z itself.
    vWorldPos_ViewSpaceDepth = vec4(worldPosition.xyz, viewPosition.z);
    vec4 colour = aVertexColour;
#if defined(GAMMA_CORRECT_INPUTS)
    colour.rgb = SRGBToLinear(colour.rgb);
#endif
    vVertexAlbedo = vec4(colour.rgb, colour.a * uFade);
    vec3 normal = normalize(Mat4ToMat3(uModelMatrix) * aVertexNormal_FogProportion.xyz);
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_NORMALS)
    vWorldNormal = normal;
#endif
#if defined(IRRADIANCE_LIGHTING) && !defined(NORMAL_MAP)
    vAmbientColour = EvaluateSHLighting2ndOrder(normal);
#endif
#if defined(TEXTURE_ATLAS)
    vec4 slots = aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;
    vMaterialSettingsSlots1D = vec3(slots.x + slots.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT, slots.z + slots.w * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT, aMaterialSettingsSlotXY3.x + aMaterialSettingsSlotXY3.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT);
    vTextureScale = aTextureScale.xyz;
    vTextureWeight = aTextureWeight.xyz;
#endif
    vMaterialProperties = aMaterialProperties;
    vec3 toVertex = worldPosition.xyz - uCameraPosition;
    float viewLength = length(toVertex);
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)
    ComputeInOutScattering(toVertex / max(viewLength, 1e-4), viewLength, uInvSunDirection, vOutScattering, vInScattering);
#if defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength) * aVertexNormal_FogProportion.w;
    vOutScattering *= 1.0 - fog;
    vInScattering = mix(vInScattering, uFogColour.rgb, fog);
#endif
#elif defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength) * aVertexNormal_FogProportion.w;
    vOutScattering = vec3(1.0 - fog);
    vInScattering = uFogColour.rgb * fog;
#endif
    gl_Position = uViewProjMatrix * worldPosition;
}

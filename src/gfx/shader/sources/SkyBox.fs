// Sky box with transition between two cube maps, fog and scattering.
// Still to be written. It will provide main; it reads uExposure, uFogColour, uFogParams,
// uInvSunDirection, uSkyBoxInterpolant, uSkyBoxMap1, uSkyBoxMap2, uSkyBoxUseFirst,
// uSkyBoxUseSecond; it reacts to FOG_DISTANCE, LIGHT_SCATTERING, SKYBOX_LIGHT_SCATTERING,
// SKYBOX_TRANSITION.

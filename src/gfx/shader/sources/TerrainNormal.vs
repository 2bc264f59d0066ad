// Terrain normal/depth pre-pass vertex shader.
// Still to be written. It will provide main; it reads uModelMatrix, uViewMatrix, uViewProjMatrix,
// aMaterialSettingsSlotXY3, aMaterialSettingsSlotXY_MaterialSettingsSlotXY2, aTextureScale,
// aTextureWeight, aVertexNormal_FogProportion, aVertexPosition; it reacts to NORMAL_MAP,
// TEXTURE_ATLAS.

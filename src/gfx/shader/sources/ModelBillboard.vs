// Billboard vertex shader (bone and label transforms).
// Still to be written. It will provide main; it reads uBillboardLabelTransforms, uCameraPosition,
// uFade, uFogColour, uInvSunDirection, uLabelDeltas, uModelMatrix, uProjectionMatrix, uViewMatrix,
// aBillboardSize, aBone_Label_BillboardLabel, aMaterialSettingsSlotXY_UV,
// aSamplerWrapAndBoneAndLabel, aVertexColour, aVertexPositionDepthOffset; it reacts to
// ANIMATION_BILLBOARD, ANIMATION_COLOUR_HSL, ANIMATION_COLOUR_RGB, ANIMATION_VERTEX, FOG_DISTANCE,
// LIGHT_SCATTERING, PUSH_TO_FARPLANE, SUNLIGHT_DIRECT_LIGHTING.
#include "Shared/ModelUtils.inc"

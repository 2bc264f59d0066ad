// Outline and drop-shadow post effect.
// Still to be written. It will provide main; visible; it reads uOutlineAndShadowClampSwitch,
// uOutlineAndShadowColour, uOutlineAndShadowRcpFrame, uOutlineAndShadowSwitch, sSourceTex.

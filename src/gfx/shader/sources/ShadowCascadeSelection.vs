// Draws shadow cascade selection geometry with per-cascade colours.
// Still to be written. It will provide main; it reads uCascadeColours, uWorldViewProjMats,
// aCascadeIndex, aPos.
#include "ShadowMapping.inc"

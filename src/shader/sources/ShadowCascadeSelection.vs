// Draws the cascades' selection geometry, each in its cascade's value.
#include "ShadowMapping.inc"
attribute vec3 aPos;
attribute float aCascadeIndex;
uniform mat4 uWorldViewProjMats[MAX_ATLAS_CASCADES];
uniform vec4 uCascadeColours;
flat out float vColor;
void main()
{
    int cascade = int(aCascadeIndex);
    vColor = GetVec4ElementByNonConst(cascade, uCascadeColours);
    gl_Position = uWorldViewProjMats[cascade] * vec4(aPos, 1.0);
}

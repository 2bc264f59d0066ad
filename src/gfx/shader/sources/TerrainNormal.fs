// Terrain normal and depth pre-pass: the view-space normal packed into
// red and green, the view depth into blue and alpha; far terrain is
// stippled away as its colour pass stipples it.
#include "Shared/StippleTransparencyUtils.inc"
void main()
{
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(GetStippleTransparencyAlpha(1.0, (uViewMatrix * vec4(vWorldPosition, 1.0)).z), gl_FragCoord.xy))
        discard;
#endif
    vec3 viewNormal = normalize(Mat4ToMat3(uViewMatrix) * normalize(vNormal));
    float viewDepth = -(uViewMatrix * vec4(vWorldPosition, 1.0)).z;
    gl_FragColor = vec4(NormalPackSphereMap(viewNormal), PackFloatToVec2(clamp(viewDepth * uZBufferParams.w, 0.0, 0.999999)));
}

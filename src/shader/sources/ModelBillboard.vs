// Billboard vertex shader: the quad's corner set out in view space around
// its centre, so that every quad faces the camera; the centre follows its
// bone, and the colour and size their animated labels. The fade (above 0 the
// part faded out) scales the alpha.
#include "Shared/ModelUtils.inc"
void main()
{
    vec4 centre = vec4(aVertexPositionDepthOffset.xyz, 1.0);
    vec4 colour = aVertexColour;
    vec2 corner = aBillboardSize;
#if defined(ANIMATION_VERTEX)
    centre = GetBoneFromIndex(int(aBone_Label_BillboardLabel.x + 0.5)) * centre;
#endif
#if defined(ANIMATION_BILLBOARD)
    colour = clamp(colour + uLabelDeltas[int(mod(aBone_Label_BillboardLabel.y + 0.5, 32.0))], 0.0, 1.0);
    // The size label's texture transform, two vec4 a label (the vertex
    // holds the label doubled): offsets in s and t and scales in p and q of
    // the first, the rotation in x of the second. The corner is scaled,
    // turned about the quad's centre, then offset. A file may name more
    // size labels than the array holds: those read the last one.
    int label = int(min(aBone_Label_BillboardLabel.z, 18.0) + 0.5);
    vec4 sizing = uBillboardLabelTransforms[label];
    float turn = uBillboardLabelTransforms[label + 1].x;
    corner *= sizing.pq;
    corner = vec2(corner.x * cos(turn) - corner.y * sin(turn), corner.x * sin(turn) + corner.y * cos(turn));
    corner += sizing.st;
#endif
    vec4 worldPosition = uModelMatrix * centre;
    vec4 viewPosition = uViewMatrix * worldPosition;
    viewPosition.xy += corner;
    colour.a *= clamp(1.0 - max(uFade, 0.0), 0.0, 1.0);
    vVertexAlbedo = colour;
    vTextureUV = aMaterialSettingsSlotXY_UV.zw;
    vMaterialSettingsSlotXY = aMaterialSettingsSlotXY_UV.xy;
    vec3 toVertex = worldPosition.xyz - uCameraPosition;
    float viewLength = length(toVertex);
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING)
    ComputeInOutScattering(toVertex / max(viewLength, 1e-4), viewLength, uInvSunDirection, vOutScattering, vInScattering);
#if defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength);
    vOutScattering *= 1.0 - fog;
    vInScattering = mix(vInScattering, uFogColour.rgb, fog);
#endif
#elif defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(viewLength);
    vOutScattering = vec3(1.0 - fog);
    vInScattering = uFogColour.rgb * fog;
#endif
    gl_Position = uProjectionMatrix * viewPosition;
}

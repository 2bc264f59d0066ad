// Terrain normal and depth pre-pass of the physically based generation: the
// red and green, the view depth into blue and alpha.
void main()
{
    vec3 viewNormal = normalize(Mat4ToMat3(uViewMatrix) * normalize(vNormal));
    float viewDepth = -(uViewMatrix * vec4(vWorldPosition, 1.0)).z;
    gl_FragColor = vec4(NormalPackSphereMap(viewNormal), PackFloatToVec2(clamp(viewDepth * uZBufferParams.w, 0.0, 0.999999)));
}

// Full-screen quad of the ambient-occlusion programs: the corners through
// uProjectionMatrix (the pass's orthographic matrix), the texture coordinate
// passed on.
attribute vec3 aVertexPosition;
attribute vec2 aTextureUV;
uniform highp mat4 uProjectionMatrix;
out highp vec2 vTextureUV;
void main()
{
    vTextureUV = aTextureUV;
    gl_Position = uProjectionMatrix * vec4(aVertexPosition, 1.0);
}

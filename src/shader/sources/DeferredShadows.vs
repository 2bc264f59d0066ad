// Full-screen pass of the deferred sun shadows: the quad through the pass's
// own projection.
attribute vec3 aVertexPosition;
attribute vec2 aTextureUV;
uniform mat4 uCustomProjectionMatrix;
out vec2 vTextureUV;
void main()
{
    vTextureUV = aTextureUV;
    gl_Position = uCustomProjectionMatrix * vec4(aVertexPosition, 1.0);
}

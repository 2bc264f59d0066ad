// GPU arithmetic test, vertex side: the quad through the world and
// view-projection matrices, its colour passed on.
attribute vec3 aPos;
attribute vec4 aColour;

uniform mat4 uWorldMat;
uniform mat4 uViewProjMat;

out vec4 vColour;

void main()
{
    vColour = aColour;
    gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}

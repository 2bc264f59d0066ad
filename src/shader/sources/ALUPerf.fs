// GPU arithmetic test, fragment side: a run of matrix products on a vector
// made from the screen position, so the cost is arithmetic, not memory.
// uMatA times uMatAInv is the identity, which keeps the result in range.
uniform mat4 uMatA;
uniform mat4 uMatAInv;
uniform float uT;
uniform float uViewportWidth;
uniform float uViewportHeight;

in vec4 vColour;

void main()
{
    vec4 v = vec4(gl_FragCoord.s / uViewportWidth, gl_FragCoord.t / uViewportHeight, uT, 1.0);
    for (int i = 0; i < 32; ++i)
    {
        v = uMatAInv * (uMatA * v);
    }
    gl_FragColor = vec4(clamp(v.stp, 0.0, 1.0), 1.0) * vColour;
}

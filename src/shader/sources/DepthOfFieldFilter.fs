// Depth of field focus filter: the focus map spread by a Kawase step, so
// that blur reaches a little past the edges of what is out of focus.
#include "DepthOfFieldShared.inc"
uniform sampler2D sSourceTex;
uniform vec3 uSamplePixelSizeAndIteration;

in vec2 vTexCoord;

void main()
{
    vec4 a, b;
    KawaseFilter2(sSourceTex, vTexCoord, uSamplePixelSizeAndIteration.st, uSamplePixelSizeAndIteration.p, a, b);
    vec2 sum = a.st + a.pq + b.st + b.pq;
    gl_FragColor = vec4(sum * 0.4, 0.0, 1.0);
}

// Depth of field focus map: near and far blur factors of the depth in .rg.
#include "DepthOfFieldShared.inc"
uniform sampler2D sSourceDepthTex;
uniform sampler2D sSourceTex;

in vec2 vTexCoord;

void main()
{
    float depth = texture2DLodCompat(sSourceDepthTex, vTexCoord, 0.0).r;
    gl_FragColor = vec4(GetFocus(depth), 0.0, 1.0);
}

// Outline and drop shadow: one pass of a one-pixel dilation. A visible
// pixel (alpha over 0.02) stays; an invisible one next to a visible one takes
// the pass colour, in shadow mode only where its up-left neighbour is
// visible. The last pass makes every pixel opaque or fully transparent.
uniform sampler2D sSourceTex;
uniform int uOutlineAndShadowSwitch;
uniform int uOutlineAndShadowClampSwitch;
uniform vec2 uOutlineAndShadowRcpFrame;
uniform vec4 uOutlineAndShadowColour;

in vec2 vTexCoord;

bool visible(vec4 texel)
{
    return texel.q > 0.02;
}

vec4 At(vec2 offset)
{
    return texture2DLodCompat(sSourceTex, vTexCoord + offset * uOutlineAndShadowRcpFrame, 0.0);
}

void main()
{
    vec4 e = At(vec2(0.0, 0.0));
    if (uOutlineAndShadowClampSwitch != 0)
    {
        gl_FragColor = visible(e) ? vec4(e.rgb, 1.0) : vec4(0.0);
        return;
    }
    if (visible(e))
    {
        gl_FragColor = e;
        return;
    }
    vec4 r = At(vec2(-1.0, 0.0)) + At(vec2(1.0, 0.0)) + At(vec2(0.0, 1.0)) + At(vec2(0.0, -1.0));
    vec4 s = At(vec2(-1.0, 1.0));
    if (!visible(r) || (uOutlineAndShadowSwitch != 0 && !visible(s)))
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = uOutlineAndShadowColour;
}

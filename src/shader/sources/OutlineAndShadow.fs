// Outline and drop shadow: one dilation step of the visible shape. A visible
// pixel stays; a clear one next to the shape takes the pass colour (in shadow
// mode only where its upper-left neighbour is visible, which moves the
// shadow down and right). The last pass makes every pixel opaque or clear.
uniform sampler2D sSourceTex;
uniform int uOutlineAndShadowSwitch;
uniform int uOutlineAndShadowClampSwitch;
uniform vec2 uOutlineAndShadowRcpFrame;
uniform vec4 uOutlineAndShadowColour;

in vec2 vTexCoord;

bool visible(vec4 texel)
{
    return texel.a > 0.02;
}

vec4 Neighbour(float dx, float dy)
{
    return texture2DLodCompat(sSourceTex, vTexCoord + vec2(dx, dy) * uOutlineAndShadowRcpFrame, 0.0);
}

void main()
{
    vec4 e = texture2DLodCompat(sSourceTex, vTexCoord, 0.0);
    if (uOutlineAndShadowClampSwitch != 0) {
        gl_FragColor = visible(e) ? vec4(e.rgb, 1.0) : vec4(0.0);
        return;
    }
    if (visible(e)) {
        gl_FragColor = e;
        return;
    }
    vec4 r = Neighbour(-1.0, 0.0) + Neighbour(1.0, 0.0) + Neighbour(0.0, 1.0) + Neighbour(0.0, -1.0);
    vec4 s = Neighbour(-1.0, 1.0);
    if (!visible(r) || (uOutlineAndShadowSwitch != 0 && !visible(s)))
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = uOutlineAndShadowColour;
}

// Interface fragment shader: the texture at the vertex's coordinate, wrapped
// into the sprite's rectangle of the atlas where that rectangle's extent is
// positive and clamped into it where the extent is negative, times the vertex
// colour. The clamp stops half a texel inside the rectangle, so a scaled
// sprite's filtered edge never reads its neighbours or the page's padding. A coordinate of -65000 marks a primitive without a texture
// inside a textured batch: it takes the vertex colour alone.
void main()
{
    vec4 colour = vec4(1.0);
#if defined(DIFFUSE_MAP)
    if (vTextureUV2D.x > -60000.0)
    {
        vec2 uv = vTextureUV2D;
        vec4 rect = vTextureUVAtlasMin_Extents;
        if (rect.z > 0.0)
            uv.x = rect.x + mod(uv.x - rect.x, rect.z);
        if (rect.w > 0.0)
            uv.y = rect.y + mod(uv.y - rect.y, rect.w);
#if __VERSION__ >= 130
        // The rectangle arrives in 1/32767ths of the page: put its edges back
        // on the texel edges they came from before stepping half a texel in.
        vec2 size = vec2(textureSize(uDiffuseMap, 0));
        vec2 low = (floor(rect.xy * size + 0.5) + 0.5) / size;
        vec2 high = max(low, (floor((rect.xy - rect.zw) * size + 0.5) - 0.5) / size);
#else
        vec2 low = rect.xy;
        vec2 high = rect.xy - rect.zw;
#endif
        if (rect.z < 0.0)
            uv.x = clamp(uv.x, low.x, high.x);
        if (rect.w < 0.0)
            uv.y = clamp(uv.y, low.y, high.y);
#if defined(GUI_MIPMAP)
        colour = texture2D(uDiffuseMap, uv);
#else
        colour = texture2DLodCompat(uDiffuseMap, uv, 0.0);
#endif
    }
#endif
#if defined(VERTEX_COLOUR)
    colour *= vColour;
#endif
    gl_FragColor = colour;
}

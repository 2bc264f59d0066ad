// Interface fragment shader: the image's sub-rectangle of the atlas, held in
// it for coordinates 0..1 and repeated beyond, times the vertex colour.
void main()
{
    vec4 colour = vec4(1.0);
#if defined(DIFFUSE_MAP)
    vec2 local = vTextureUV2D;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0))))
        local = fract(local);
    vec2 uv = vTextureUVAtlasMin_Extents.st + local * vTextureUVAtlasMin_Extents.pq;
#if defined(GUI_MIPMAP)
    colour = texture2D(uDiffuseMap, uv);
#else
    colour = texture2DLodCompat(uDiffuseMap, uv, 0.0);
#endif
#endif
#if defined(VERTEX_COLOUR)
    colour *= vColour;
#endif
    gl_FragColor = colour;
}

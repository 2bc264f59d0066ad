// Interface fragment shader: atlas texture with clamped or repeated sub-rectangle, vertex colour.
// Still to be written. It will provide main; it reads uDiffuseMap; it reacts to DIFFUSE_MAP,
// GUI_MIPMAP, VERTEX_COLOUR.

// Interface vertex shader: 2D positions through the projection matrix.
// Still to be written. It will provide main; it reads uProjectionMatrix, aTextureUV,
// aTextureUVAtlasExtents, aTextureUVAtlasMin, aVertexColour, aVertexPosition2D; it reacts to
// DIFFUSE_MAP, VERTEX_COLOUR.

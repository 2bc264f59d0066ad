// Full-screen pass for ambient occlusion.
// Still to be written. It will provide main; it reads uProjectionMatrix, aTextureUV,
// aVertexPosition.

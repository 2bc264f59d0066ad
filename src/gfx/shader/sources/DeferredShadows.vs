// Full-screen pass for deferred shadows.
// Still to be written. It will provide main; it reads uCustomProjectionMatrix, aTextureUV,
// aVertexPosition.

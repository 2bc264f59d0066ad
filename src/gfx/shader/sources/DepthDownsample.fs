// Depth downsample: four depth samples combined with DEPTH_DOWNSAMPLE_OP (min unless defined);
// multisampled depth when MSAA.
// Still to be written. It will provide main; defines DEPTH_DOWNSAMPLE_OP; it reads
// uViewportLookupScale, sDepthTex; it reacts to MSAA, MSAA_AVAILABLE, VIEWPORTLOOKUPSCALE.
#include "Shared/MultisampleTexture.inc"

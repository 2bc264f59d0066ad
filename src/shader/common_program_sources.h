// Source pieces several programs share: the post-processing full-screen
// quad's vertex text, the tone mapping operator section, the luminance
// unpack functions and the GPU arithmetic test's pair of texts.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

// The full-screen pass: "aPos" and "aTexCoord" in, "vTexCoord" out.
String PostProcessQuadShaderSource();
// Variant 0 to 4 writes one operator's define; then ToneMapOperators.inc.
String ToneMappingShaderSource(int32_t variant);
// PackUtils.inc and UnpackUtils.inc, then UnpackLuminanceLogFloat and
// UnpackLuminanceExpFloat for packing mode 0 (red channel) or 2 (RGBA);
// other modes add no functions.
String LuminanceUnpackShaderSource(int32_t packingMode);

struct ProgramTexts {
    String vertex;
    String fragment;
};
// ALUPerf.vs and ALUPerf.fs behind their stage preludes.
ProgramTexts GpuArithmeticTestSources();

}  // namespace kel

// Shared source pieces of the post-processing and test programs.
#include "shader/common_program_sources.h"

#include <sstream>

#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Builds GLSL text for programs that share pieces, taking file bodies from ShaderFileSource by the
// indices below. Two functions return text for a single stage or section, one returns a vertex and
// fragment pair, and one joins utility files with unpack functions. The quad and the arithmetic
// test use the stage streams, while the tone mapping and luminance sections are bare text that a
// caller such as the bright pass inserts into a fragment stream of its own.
constexpr uint32_t kAluPerfFragment = 0;
constexpr uint32_t kAluPerfVertex = 1;
constexpr uint32_t kPackUtils = 39;
constexpr uint32_t kToneMapOperators = 95;
constexpr uint32_t kUnpackUtils = 97;

String FromStd(const std::string& text) {
    return String::FromRange(text.data(), text.data() + text.size());
}

}  // namespace

String PostProcessQuadShaderSource() {
    VertexShaderSourceStream s;
    s << "attribute vec3 aPos;\n"
         "attribute vec2 aTexCoord;\n"
         "out vec2 vTexCoord;\n"
         "void main()\n{\n"
         "    vTexCoord = aTexCoord;\n"
         "    gl_Position = vec4(aPos.st, 0.0, 1.0);\n}\n";
    return s.Text();
}

String ToneMappingShaderSource(int32_t variant) {
    static constexpr const char* kDefines[5] = {
        "#define REINHARD_ADVANCED_RGB\n", "#define REINHARD_ADVANCED_LUM\n", "#define FILMIC_HEJL_DAWSON\n",
        "#define FILMIC_UNCHARTED2\n", "#define FILMIC_HABLE\n"};
    std::stringstream s;
    // A variant outside 0 to 4 writes no define, so the operator file is then compiled without a
    // choice from here. The define has to stand before the file's text to affect it.
    if (variant >= 0 && variant < 5) s << kDefines[variant];
    s << ShaderFileSource(kToneMapOperators);
    return FromStd(s.str());
}

String LuminanceUnpackShaderSource(int32_t packingMode) {
    std::stringstream s;
    s << ShaderFileSource(kPackUtils) << ShaderFileSource(kUnpackUtils);
    // Mode 2 calls UnpackRGBAToFloat, which is not defined in these strings, so the utility files
    // have to come first. A stored 0.75 unpacks to a log of (0.75 - 0.5) * 32 = 8.
    if (packingMode == 0) {
        s << "\nfloat UnpackLuminanceLogFloat(vec4 texel)\n{\n    return texel.r;\n}\n"
             "\nfloat UnpackLuminanceExpFloat(vec4 texel)\n{\n    return texel.r;\n}\n";
    } else if (packingMode == 2) {
        // The log of the luminance is stored as log / 32 + 0.5 in RGBA8, the
        // luminance itself as it is.
        s << "\nfloat UnpackLuminanceLogFloat(vec4 texel)\n{\n"
             "    return (UnpackRGBAToFloat(texel) - 0.5) * 32.0;\n}\n"
             "\nfloat UnpackLuminanceExpFloat(vec4 texel)\n{\n"
             "    return UnpackRGBAToFloat(texel);\n}\n";
    }
    return FromStd(s.str());
}

ProgramTexts GpuArithmeticTestSources() {
    ProgramTexts texts;
    VertexShaderSourceStream vertex;
    vertex << ShaderFileSource(kAluPerfVertex);
    texts.vertex = vertex.Text();
    FragmentShaderSourceStream fragment;
    fragment << ShaderFileSource(kAluPerfFragment);
    texts.fragment = fragment.Text();
    return texts;
}

}  // namespace kel

// The GLSL prelude, step by step in the order the texts must appear.
#include "shader/glsl_prelude.h"

#include <GL/glew.h>

#include "gl/device/gl_device.h"

namespace kel {

// Composes the text that goes in front of a shader body, from a GLSL version, a stage and a set of
// device capabilities. The one-argument GlslPrelude reads the version and capabilities of the
// current device and hands them to the long form, which appends piece after piece to one string.
// Order carries meaning throughout: later macros and functions use names that earlier ones define.
// Nothing is kept between calls, so the same arguments give the same text.
GlslPreludeCaps GlslPreludeCaps::FromDevice(const GlDevice& device) {
    GlslPreludeCaps caps;
    caps.textureGather = device.hasTextureGather;
    caps.multisampleTextures = device.hasMultisampleTextures;
    // The copy that vendor quirks may clear.
    caps.shaderTextureLod = device.hasShaderTextureLod2;
    caps.uniformBuffers = device.hasUniformBuffers;
    caps.maxProgramTexelOffset = device.maxProgramTexelOffset;
    return caps;
}

GlslPreludeCaps GlslPreludeCaps::Current() {
    const GlDevice* device = GlDevice::Get();
    return device ? FromDevice(*device) : GlslPreludeCaps{};
}

// The count only becomes part of the macro names: 4 gives GetConstantIndex4 and
// GetVec4ArrayElementByNonConst4. The macros index directly and check no bounds, so the index must
// already lie inside the array.
String GlslIndexingMacros(int32_t count) {
    String text;
    text.AppendFormat("\n#define GetConstantIndex%d(index) (index)\n", count);
    text.AppendFormat("#define GetVec4ArrayElementByNonConst%d(index, vectorArray) (vectorArray[index])\n", count);
    text.AppendFormat("#define GetVec4ArrayElementByNonConstHighP%d(index, vectorArray) (vectorArray[index])\n", count);
    return text;
}

namespace {

// A pair not listed gives an empty string, and GLSL then treats the source as version 1.10. For
// major 3 only 3.30 is known, so 3 and 0 yields no line.
const char* VersionLine(int32_t major, int32_t minor) {
    if (major == 4) {
        switch (minor) {
            case 0: return "\n#version 400\n";
            case 10: return "\n#version 410\n";
            case 20: return "\n#version 420\n";
            case 30: return "\n#version 430\n";
            case 40: return "\n#version 440\n";
            case 50: return "\n#version 450\n";
            case 60: return "\n#version 460\n";
            default: return "";
        }
    }
    if (major == 3) return minor == 30 ? "\n#version 330\n" : "";
    if (major == 1) {
        switch (minor) {
            case 10: return "\n#version 110\n";
            case 20: return "\n#version 120\n";
            case 30: return "\n#version 130\n";
            case 40: return "\n#version 140\n";
            case 50: return "\n#version 150\n";
            default: return "";
        }
    }
    return "";
}

}  // namespace

// The flags are thresholds on the version. At 1.20 level120 and legacy hold; at 1.30 level130 and
// textureFunctions join level120 while legacy drops out; blocks starts at 1.40. Any major above 1
// sets all of them but legacy.
String GlslPrelude(int32_t major, int32_t minor, uint32_t stage, const GlslPreludeCaps& caps) {
    const bool level120 = (major == 1 && minor >= 20) || major > 1;
    const bool level130 = (major == 1 && minor > 20) || major > 1;
    const bool textureFunctions = (major == 1 && minor > 29) || major > 1;
    const bool legacy = major == 1 && minor <= 20;
    const bool blocks = (major == 1 && minor > 39) || major > 1;

    String t;
    // GLSL allows only white space and comments before #version, so this line must stay the first
    // thing appended.
    t.AppendCString(VersionLine(major, minor));
    t.AppendCString(
        "\n/***************************************************/\n"
        "/***************** GLSL Header *********************/\n"
        "/***************************************************/\n");
    // The #extension lines must precede any real GLSL declaration, and the first of those can be
    // the shadow2DCompat function further down. Each is guarded by the extension's own macro, so a
    // compiler without it skips the line.
    t.AppendCString("#ifdef GL_EXT_gpu_shader4\n\t#extension GL_EXT_gpu_shader4 : enable\n#endif\n");
    t.AppendCString("#ifdef GL_ARB_gpu_shader5\n\t#extension GL_ARB_gpu_shader5 : enable\n#endif\n");
    t.AppendCString("#ifdef GL_ARB_derivative_control\n\t#extension GL_ARB_derivative_control : enable\n#endif\n");
    if (caps.textureGather)
        t.AppendCString("\n#ifdef GL_ARB_texture_gather\n    #extension GL_ARB_texture_gather : enable\n#endif\n");
    t.AppendCString("\n#define OGL_BACKEND\n");
    // From 1.30 on, bodies written with the old names are redirected: attribute turns into in, and
    // gl_FragColor into FragColor, an ordinary output that the fragment section declares.
    if (level130) {
        t.AppendCString("\n#undef attribute\n#define attribute in\n");
        t.AppendCString("\n#undef gl_FragColor\n#define gl_FragColor FragColor\n");
    }
    if (level120)
        t.AppendCString("\n#define shadow2DCompat texture\n");
    else
        t.AppendCString(
            "\nfloat shadow2DCompat(sampler2DShadow shadowMap, vec3 texCoord)\n{\n"
            "    return shadow2D(shadowMap, texCoord).x;\n}\n");
    if (textureFunctions)
        t.AppendCString(
            "\n#undef textureCube\n#define textureCube texture\n"
            "\n#undef texture2D\n#define texture2D texture\n"
            "\n#undef texture3D\n#define texture3D texture\n"
            "\n#undef texture2DLod\n#define texture2DLod textureLod\n"
            "\n#undef textureCubeLod\n#define textureCubeLod textureLod\n"
            "\n#undef texture2DGrad\n#define texture2DGrad textureGrad\n");
    // The opposite direction for 1.20 and below: bodies written with in and out get varying. The
    // interpolation qualifiers become empty macros, since these versions do not have them as
    // keywords.
    if (legacy)
        t.AppendCString(
            "#define in varying\n#define out varying\n\n"
            "#if !defined(flat)\n    #define flat\n#endif\n"
            "#if !defined(smooth)\n    #define smooth\n#endif\n"
            "#if !defined(noperspective)\n    #define noperspective\n#endif\n\n");
    if (caps.multisampleTextures) t.AppendCString("\n#define MSAA_AVAILABLE\n");
    if (caps.maxProgramTexelOffset > 1) t.AppendCString("\n#define TEXTURE_OFFSET_AVAILABLE\n");
    // defined() sees macros and not keywords, so the precision qualifiers are emptied unless
    // something has already defined them. The highp in the vec4 helper near the end relies on this
    // coming first.
    t.AppendCString(
        "#if !defined(lowp)\n    #define lowp\n#endif\n"
        "#if !defined(mediump)\n    #define mediump\n#endif\n"
        "#if !defined(highp)\n    #define highp\n#endif\n\n");
    t.AppendCString(
        "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n"
        "#define GRAPHICS_QUALITY_HIGH 2\n#define GRAPHICS_QUALITY_ULTRA 3\n");

    if (stage == GL_FRAGMENT_SHADER) {
        t.AppendCString("\n#define SHADER_TYPE_PIXEL\n");
        if (caps.shaderTextureLod && level120)
            t.AppendCString("\n#define shadow2DLodCompat texture2DLod\n");
        else
            t.AppendCString(
                "\n#define shadow2DLodCompat(shadowMap, texCoord, lod) shadow2DCompat(shadowMap, texCoord)\n");
        // These names can pass through two macros: with GLSL 1.30 and the capability,
        // texture2DLodCompat becomes texture2DLod and then textureLod. The gather fallback below
        // calls texture2DLodCompat, so this choice has to be made before it.
        if (caps.shaderTextureLod) {
            t.AppendCString("\n#define texture2DLodCompat texture2DLod\n");
            t.AppendCString("\n#define textureCubeLodCompat textureCubeLod\n");
        } else {
            t.AppendCString("\n#define texture2DLodCompat(sampler, texCoord, lod) texture2D(sampler, texCoord, lod)\n");
            t.AppendCString(
                "\n#define textureCubeLodCompat(sampler, texCoord, lod) textureCube(sampler, texCoord, lod)\n");
        }
        // Both forms return the texels in the order (0,0), (1,0), (0,1), (1,1). textureGather
        // delivers (0,1), (1,1), (1,0), (0,0), which the wzxy swizzle rearranges; the fallback
        // makes four reads, stepping by viewportScale, and the native form ignores that argument.
        if (caps.textureGather)
            t.AppendCString(
                "\n#define textureGatherCompat(sampler, texCoord, viewportScale) "
                "textureGather(sampler, texCoord).wzxy\n");
        else
            t.AppendCString(
                "\nvec4 textureGatherCompat(sampler2D sampler, vec2 texCoord, vec2 viewportScale)\n{\n"
                "    return vec4(float(texture2DLodCompat(sampler, texCoord, 0.0).x),\n"
                "                float(texture2DLodCompat(sampler, texCoord + vec2(viewportScale.x, 0.0), 0.0).x),\n"
                "                float(texture2DLodCompat(sampler, texCoord + vec2(0.0, viewportScale.y), 0.0).x),\n"
                "                float(texture2DLodCompat(sampler, texCoord + viewportScale.xy, 0.0).x));\n}\n");
        // The gl_FragColor macro is active here, so this line really declares "out vec4
        // FragColor".
        if (level130) t.AppendCString("\nout vec4 gl_FragColor;\n");
    }

    // Uniform blocks need both the device capability and GLSL 1.40. Otherwise the two macros
    // expand to nothing and the declarations between them stand alone in the shader.
    if (caps.uniformBuffers && blocks)
        t.AppendCString(
            "\n#define UNIFORM_BUFFER_BEGIN(name) layout (std140) uniform name { \n"
            "#define UNIFORM_BUFFER_END }; \n");
    else
        t.AppendCString("\n#define UNIFORM_BUFFER_BEGIN(name) \n#define UNIFORM_BUFFER_END\n");
    if (level120)
        t.AppendCString("\nmat3 Mat4ToMat3(const mat4 inputMatrix)\n{\n    return mat3(inputMatrix);\n}\n");
    else
        t.AppendCString(
            "\nmat3 Mat4ToMat3(const mat4 inputMatrix)\n{\n"
            "    return mat3(inputMatrix[0][0], inputMatrix[0][1], inputMatrix[0][2], "
            "inputMatrix[1][0], inputMatrix[1][1], inputMatrix[1][2], "
            "inputMatrix[2][0], inputMatrix[2][1], inputMatrix[2][2]);\n}\n");
    // The define has no line end of its own; the newlines that open the next piece finish it. The
    // fallback relies on a NaN failing all three comparisons.
    if (level130)
        t.AppendCString("\n#define isNaN isnan");
    else
        t.AppendCString(
            "\nbool isNaN(float val)\n{\n"
            "    return (val < 0.0 || 0.0 < val || val == 0.0) ? false : true;\n}\n");
    t.AppendCString(
        "\n\n#ifndef GL_ARB_derivative_control\n    #define dFdxFine dFdx\n"
        "    #define dFdyFine dFdy\n    #define fwidthFine fwidth\n#endif\n\n");
    String four = GlslIndexingMacros(4);
    String thirtyTwo = GlslIndexingMacros(32);
    t.AppendCString(four.CStr()).AppendCString(thirtyTwo.CStr());
    t.AppendCString(
        "\nfloat GetVec4ElementByNonConst(int index, const vec4 vector)\n{\n   return vector[index];\n}\n"
        "\nhighp float GetVec4ElementByNonConstHighP(int index, const highp vec4 vector)\n{\n"
        "   return vector[index];\n}\n");
    t.AppendCString("\n/***************************************************/\n\n");
    return t;
}

// With no device the version falls back to 1.10 and the capabilities to their defaults, so callers
// still get a complete text, built on the fallback functions.
String GlslPrelude(uint32_t stage) {
    const GlDevice* device = GlDevice::Get();
    int32_t major = device ? device->glslMajor : 1;
    int32_t minor = device ? device->glslMinor : 10;
    return GlslPrelude(major, minor, stage, GlslPreludeCaps::Current());
}

}  // namespace kel

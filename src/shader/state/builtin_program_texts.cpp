// Built-in copy and utility program texts.
#include "shader/state/builtin_program_texts.h"

#include <GL/glew.h>

#include "gl/device/gl_device.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// The finished text is the prelude followed by the body. Helpers the body calls without defining
// them, such as texture2DLodCompat, therefore have to come from the prelude.
String Fragment(const char* body) {
    FragmentShaderSourceStream s;
    s << body;
    return s.Text();
}

String Vertex(const char* body) {
    VertexShaderSourceStream s;
    s << body;
    return s.Text();
}

// Copy programs: the quad's texture coordinate is its position too.
constexpr const char* kCopyVertex =
    "attribute vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main()\n{\n"
    "    vTexCoord = aTexCoord;\n"
    "    gl_Position = vec4(aTexCoord * 2.0 - 1.0, 0.0, 1.0);\n}\n";

// Both samplers and the helper are declared for each plain slot, whether its body uses them or
// not. A uniform the linked program does not use may be dropped by the driver, and its location is
// then -1.
constexpr const char* kCopyPlainSamplers =
    "uniform sampler2D uColourTexture;\n"
    "uniform sampler2D uDepthTexture;\n"
    "uniform highp vec4 uViewportLookupScale;\n"
    "in vec2 vTexCoord;\n"
    // The four depth texels around the coordinate; the farthest wins so a
    // smaller copy never lets something show through.
    "float GatheredMaxDepth()\n{\n"
    "    vec4 d = textureGatherCompat(uDepthTexture, vTexCoord, uViewportLookupScale.pq);\n"
    "    return max(max(d.s, d.t), max(d.p, d.q));\n}\n";

constexpr const char* kCopyMultisampleSamplers =
    "uniform sampler2DMS uColourTexture;\n"
    "uniform sampler2DMS uDepthTexture;\n"
    "uniform highp vec4 uViewportLookupScale;\n"
    "in vec2 vTexCoord;\n"
    "vec4 ColourSample0()\n{\n"
    "    return texelFetch(uColourTexture, ivec2(vTexCoord * vec2(textureSize(uColourTexture))), 0);\n}\n"
    "float DepthSample0()\n{\n"
    "    return texelFetch(uDepthTexture, ivec2(vTexCoord * vec2(textureSize(uDepthTexture))), 0).s;\n}\n"
    "float MaxDepthSample0()\n{\n"
    "    ivec2 p = ivec2(vTexCoord * uViewportLookupScale.st);\n"
    "    float d = texelFetch(uDepthTexture, p + ivec2(-1, -1), 0).s;\n"
    "    d = max(d, texelFetch(uDepthTexture, p + ivec2(-1, 1), 0).s);\n"
    "    d = max(d, texelFetch(uDepthTexture, p + ivec2(1, -1), 0).s);\n"
    "    return max(d, texelFetch(uDepthTexture, p, 0).s);\n}\n";

// Slots 0 to 4 go with the plain samplers and 5 to 9 with the multisampled ones, in the same
// order: colour and depth, colour and farthest depth, colour, depth, farthest depth. Slot n + 5 is
// thus the multisampled form of slot n. The colour-only bodies leave gl_FragDepth alone, so the
// quad's own depth applies there.
constexpr const char* kCopyBodies[10] = {
    "void main()\n{\n"
    "    gl_FragColor = texture2DLodCompat(uColourTexture, vTexCoord, 0.0);\n"
    "    gl_FragDepth = texture2DLodCompat(uDepthTexture, vTexCoord, 0.0).s;\n}\n",
    "void main()\n{\n"
    "    gl_FragColor = texture2DLodCompat(uColourTexture, vTexCoord, 0.0);\n"
    "    gl_FragDepth = GatheredMaxDepth();\n}\n",
    "void main()\n{\n"
    "    gl_FragColor = texture2DLodCompat(uColourTexture, vTexCoord, 0.0);\n}\n",
    "void main()\n{\n"
    "    gl_FragDepth = texture2DLodCompat(uDepthTexture, vTexCoord, 0.0).s;\n}\n",
    "void main()\n{\n"
    "    gl_FragDepth = GatheredMaxDepth();\n}\n",
    "void main()\n{\n"
    "    gl_FragColor = ColourSample0();\n"
    "    gl_FragDepth = DepthSample0();\n}\n",
    "void main()\n{\n"
    "    gl_FragColor = ColourSample0();\n"
    "    gl_FragDepth = MaxDepthSample0();\n}\n",
    "void main()\n{\n"
    "    gl_FragColor = ColourSample0();\n}\n",
    "void main()\n{\n"
    "    gl_FragDepth = DepthSample0();\n}\n",
    "void main()\n{\n"
    "    gl_FragDepth = MaxDepthSample0();\n}\n",
};

// Utility programs. Which attributes each vertex text reads.
enum UtilityInputs : unsigned { kColour = 1, kTexCoord = 2, kBlend = 4, kNoMatrices = 8 };

// Indexed by the same slot as the switch in UtilityFragmentSource. An entry has to cover the in
// variables of that slot's fragment text, because a varying that is read but not declared by the
// vertex stage makes linking fail.
constexpr unsigned kUtilityInputs[13] = {
    kColour,                                 // 0 vertex colour
    kTexCoord,                               // 1 texture
    kTexCoord | kColour,                     // 2 texture x colour
    kTexCoord | kColour,                     // 3 multisampled texture x colour
    kTexCoord | kColour,                     // 4 unsigned-integer texture
    kBlend | kColour,                        // 5 four blended textures
    kTexCoord | kNoMatrices,                 // 6 depth write
    kTexCoord | kColour,                     // 7 cube face
    kTexCoord | kColour,                     // 8 depth view
    kTexCoord | kColour,                     // 9 multisampled depth view
    kTexCoord | kColour,                     // 10 channel view
    kTexCoord | kColour,                     // 11 cube face, unflipped
    kTexCoord | kColour,                     // 12 volume slice
};

// The cube-map face view; with kFlipV the faces read the way a cube map is
// stored, without it the way the cube is seen from inside.
String CubeFaceBody(bool flipV) {
    // The direction starts as (s, t, -1.0), which serves face 5, and the chain replaces it for
    // faces 0 to 4. Traced for face 0 at (0.25, 0.25): u becomes 0.75, so s is 0.5. With the v
    // flip t is 0.5 and the direction (1.0, 0.5, 0.5); without it t is -0.5 and the direction
    // (1.0, -0.5, 0.5).
    String body;
    body.AppendCString(
        "uniform samplerCube sTextureCube;\n"
        "uniform int uCubemapFace;\n"
        "in vec2 vTexCoord;\n"
        "in vec4 vVertexAlbedo;\n"
        "void main()\n{\n"
        "    float u = vTexCoord.s;\n"
        "    float v = vTexCoord.t;\n"
        "    if (uCubemapFace == 0 || uCubemapFace == 5) u = 1.0 - u;\n");
    // Face 2, the +Y face, is left out because in the cube-map layout its t runs along +z, while
    // on the other faces t runs against its axis.
    if (flipV) body.AppendCString("    if (uCubemapFace != 2) v = 1.0 - v;\n");
    body.AppendCString(
        "    float s = 2.0 * u - 1.0;\n"
        "    float t = 2.0 * v - 1.0;\n"
        "    vec3 direction = vec3(s, t, -1.0);\n"
        "    if (uCubemapFace == 0) direction = vec3(1.0, t, s);\n"
        "    else if (uCubemapFace == 1) direction = vec3(-1.0, t, s);\n"
        "    else if (uCubemapFace == 2) direction = vec3(s, 1.0, t);\n"
        "    else if (uCubemapFace == 3) direction = vec3(s, -1.0, t);\n"
        "    else if (uCubemapFace == 4) direction = vec3(s, t, 1.0);\n"
        "    vec4 texel = textureCubeLodCompat(sTextureCube, direction, 0.0);\n"
        "    gl_FragColor = vec4(texel.rgb * vVertexAlbedo.rgb, vVertexAlbedo.a);\n}\n");
    return body;
}

}  // namespace

// One vertex text serves all copy slots. It maps coordinate (0, 0) to the clip-space corner (-1,
// -1) and (1, 1) to (1, 1), so a unit quad fills the viewport without any matrix.
String BuiltinProgramTexts::CopyVertexSource() {
    return Vertex(kCopyVertex);
}

String BuiltinProgramTexts::CopyFragmentSource(int32_t slot) {
    // A slot outside the table gives an empty text instead of reading past kCopyBodies.
    if (slot < 0 || slot > 9) return String();
    FragmentShaderSourceStream s;
    // The declarations have to precede the body, which calls their helpers. The limit of 5 matches
    // the order of kCopyBodies.
    if (slot < 5)
        s << kCopyPlainSamplers;
    else
        s << kCopyMultisampleSamplers;
    s << kCopyBodies[slot];
    return s.Text();
}

// Assembles the text from the slot's input flags. Each flag is tested twice, once for the
// declarations and once for the assignments in main(), and the two must stay in step, or a varying
// would be undeclared or left without a value.
String BuiltinProgramTexts::UtilityVertexSource(int32_t slot) {
    if (slot < 0 || slot > 12) return String();
    const unsigned inputs = kUtilityInputs[slot];
    VertexShaderSourceStream s;
    s << "attribute vec3 aPos;\n";
    if (inputs & kTexCoord) s << "attribute vec2 aTexCoord;\nout vec2 vTexCoord;\n";
    if (inputs & kBlend)
        s << "attribute vec2 aTexCoord0;\nattribute vec2 aTexCoord1;\n"
             "attribute vec2 aTexCoord2;\nattribute vec2 aTexCoord3;\n"
             "attribute vec4 aTexBlendWeights;\n"
             "out vec2 vTexCoord0;\nout vec2 vTexCoord1;\nout vec2 vTexCoord2;\nout vec2 vTexCoord3;\n"
             "out vec4 vTexBlendWeights;\n";
    // The channel view calls its colour vColour; the others vVertexAlbedo.
    const char* colourName = slot == 10 ? "vColour" : "vVertexAlbedo";
    if (inputs & kColour) s << "attribute vec4 aColour;\nout vec4 " << colourName << ";\n";
    if (!(inputs & kNoMatrices)) s << "uniform mat4 uWorldMat;\nuniform mat4 uViewProjMat;\n";
    s << "void main()\n{\n";
    if (inputs & kTexCoord) s << "    vTexCoord = aTexCoord;\n";
    if (inputs & kBlend)
        s << "    vTexCoord0 = aTexCoord0;\n    vTexCoord1 = aTexCoord1;\n"
             "    vTexCoord2 = aTexCoord2;\n    vTexCoord3 = aTexCoord3;\n"
             "    vTexBlendWeights = aTexBlendWeights;\n";
    if (inputs & kColour) s << "    " << colourName << " = aColour;\n";
    // Slot 6 carries this flag, so its positions must already be in clip space, and its text has
    // no matrix uniforms to set.
    if (inputs & kNoMatrices)
        s << "    gl_Position = vec4(aPos, 1.0);\n";
    else
        s << "    gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));\n";
    s << "}\n";
    return s.Text();
}

// The case numbers are the slots of kUtilityInputs. Changing the inputs of a case means changing
// the table entry too, as both texts are linked into one program.
String BuiltinProgramTexts::UtilityFragmentSource(int32_t slot) {
    const GlDevice* device = GlDevice::Get();
    // No device counts as no depth textures, so slot 8 then returns the packed-depth text.
    const bool depthTextures = device && device->hasDepthTextures;
    switch (slot) {
        case 0:
            return Fragment(
                "in vec4 vVertexAlbedo;\n"
                "void main()\n{\n    gl_FragColor = vVertexAlbedo;\n}\n");
        // The explicit level 0.0 shows the base image however small the quad is drawn, where an
        // ordinary lookup could choose a smaller mip level.
        case 1:
            return Fragment(
                "uniform sampler2D sTexture;\nin vec2 vTexCoord;\n"
                "void main()\n{\n    gl_FragColor = texture2DLodCompat(sTexture, vTexCoord, 0.0);\n}\n");
        case 2:
            return Fragment(
                "uniform sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                "void main()\n{\n"
                "    gl_FragColor = texture2DLodCompat(sTexture, vTexCoord, 0.0) * vVertexAlbedo;\n}\n");
        // Reads sample 0 of the pixel under the coordinate: 0.5 on a texture 100 texels wide gives
        // column 50.
        case 3:
            return Fragment(
                "uniform sampler2DMS sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                "void main()\n{\n"
                "    ivec2 p = ivec2(vTexCoord * vec2(textureSize(sTexture)));\n"
                "    gl_FragColor = texelFetch(sTexture, p, 0) * vVertexAlbedo;\n}\n");
        // Integer textures return unsigned values and need a usampler2D. The red output is a tenth
        // of the value, so 5 shows as 0.5 and 10 reaches full red.
        case 4:
            return Fragment(
                "uniform highp usampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                "void main()\n{\n"
                "    float value = float(texture(sTexture, vTexCoord).r);\n"
                "    gl_FragColor = vec4(value * 0.1, 0.0, 0.0, 1.0);\n}\n");
        // The weights are used as they arrive and are not normalised, so they should add up to 1
        // to keep the brightness. Alpha comes from the vertex colour alone; the alpha of the
        // textures is ignored.
        case 5:
            return Fragment(
                "uniform sampler2D sTexture0;\nuniform sampler2D sTexture1;\n"
                "uniform sampler2D sTexture2;\nuniform sampler2D sTexture3;\n"
                "in vec2 vTexCoord0;\nin vec2 vTexCoord1;\nin vec2 vTexCoord2;\nin vec2 vTexCoord3;\n"
                "in vec4 vTexBlendWeights;\nin vec4 vVertexAlbedo;\n"
                "void main()\n{\n"
                "    vec4 sum = texture2DLodCompat(sTexture0, vTexCoord0, 0.0) * vTexBlendWeights.s\n"
                "             + texture2DLodCompat(sTexture1, vTexCoord1, 0.0) * vTexBlendWeights.t\n"
                "             + texture2DLodCompat(sTexture2, vTexCoord2, 0.0) * vTexBlendWeights.p\n"
                "             + texture2DLodCompat(sTexture3, vTexCoord3, 0.0) * vTexBlendWeights.q;\n"
                "    gl_FragColor = vec4(sum.rgb * vVertexAlbedo.rgb, vVertexAlbedo.a);\n}\n");
        // Writes depth and no colour. The value is taken from the first channel of the texture.
        case 6:
            return Fragment(
                "uniform sampler2D sTexture;\nin vec2 vTexCoord;\n"
                "void main()\n{\n    gl_FragDepth = texture2DLodCompat(sTexture, vTexCoord, 0.0).s;\n}\n");
        case 7:
        case 11: {
            // Slot 7 flips v and slot 11 does not. The local string owns the characters that
            // Fragment reads, and it outlives the call, during which they are copied into the
            // stream.
            String body = CubeFaceBody(slot == 7);
            return Fragment(body.CStr());
        }
        // In the packed form alpha holds the coarsest part of the depth and red the finest. A
        // texel of (0, 0, 0.5, 0.25) gives 0.25 + 0.5 / 256, about 0.251953.
        case 8:
            // Devices without depth textures keep depth packed in RGBA8.
            return Fragment(depthTextures
                                ? "uniform sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                                  "void main()\n{\n"
                                  "    float depth = texture2DLodCompat(sTexture, vTexCoord, 0.0).s;\n"
                                  "    gl_FragColor = vec4(depth, depth, depth, vVertexAlbedo.a);\n}\n"
                                : "uniform sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                                  "void main()\n{\n"
                                  "    vec4 texel = texture2DLodCompat(sTexture, vTexCoord, 0.0);\n"
                                  "    float depth = dot(texel, vec4(1.0 / 16777216.0, 1.0 / 65536.0, "
                                  "1.0 / 256.0, 1.0));\n"
                                  "    gl_FragColor = vec4(depth, depth, depth, vVertexAlbedo.a);\n}\n");
        // Shows the depth of sample 0 as grey. There is one form for all devices, without the
        // packed variant of slot 8.
        case 9:
            return Fragment(
                "uniform sampler2DMS sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                "void main()\n{\n"
                "    ivec2 p = ivec2(vTexCoord * vec2(textureSize(sTexture)));\n"
                "    float depth = texelFetch(sTexture, p, 0).s;\n"
                "    gl_FragColor = vec4(depth, depth, depth, vVertexAlbedo.a);\n}\n");
        // Shows the four channels in the four quarters of the quad: (0.75, 0.25) selects channel
        // 1, (0.25, 0.75) channel 2. Doubled coordinates run past 1, so the texture has to repeat
        // for each quarter to show the full image. The grey is inverted and scaled by vColour.r,
        // which must not be zero: a value of 0 shows white, one equal to vColour.r black.
        case 10:
            return Fragment(
                "uniform sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vColour;\n"
                "void main()\n{\n"
                "    vec4 texel = texture2DLodCompat(sTexture, vTexCoord * 2.0, 0.0);\n"
                "    int channel = (vTexCoord.t >= 0.5 ? 2 : 0) + (vTexCoord.s >= 0.5 ? 1 : 0);\n"
                "    float grey = 1.0 - GetVec4ElementByNonConst(channel, texel) / vColour.r;\n"
                "    gl_FragColor = vec4(grey, grey, grey, vColour.a);\n}\n");
        // uSliceZ is a normalised coordinate and not a slice number. The centre of slice i in a
        // volume 64 deep is (i + 0.5) / 64, so slice 0 is at 0.0078125.
        case 12:
            return Fragment(
                "uniform sampler3D sTexture3D;\nuniform float uSliceZ;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                "void main()\n{\n"
                "    gl_FragColor = texture3D(sTexture3D, vec3(vTexCoord, uSliceZ)) * vVertexAlbedo;\n}\n");
        // Unknown slots give an empty text, as in UtilityVertexSource.
        default:
            return String();
    }
}

}  // namespace kel

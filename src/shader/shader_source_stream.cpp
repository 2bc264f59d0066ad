// Source streams, the define writers and the shared generated sources.
#include "shader/shader_source_stream.h"

#include <GL/glew.h>

#include <cstring>

#include "gl/device/gl_device.h"
#include "shader/glsl_prelude.h"
#include "shader/shader_files.h"

namespace kel {

namespace {

// Ids of the files the writers stream in.
constexpr uint32_t kConversionUtils = 7;
constexpr uint32_t kMathUtils = 28;
constexpr uint32_t kPackUtils = 39;
constexpr uint32_t kMultisampleTexture = 69;
constexpr uint32_t kPointLightIndices = 72;
constexpr uint32_t kTextureAtlasLookup = 78;
constexpr uint32_t kViewportLookupScaleUniforms = 83;
constexpr uint32_t kUnpackUtils = 97;

// GLSL 1.20 and older: in and out are the prelude's varying macros.
bool LegacyLevel() {
    const GlDevice* device = GlDevice::Get();
    int32_t major = device ? device->glslMajor : 1;
    int32_t minor = device ? device->glslMinor : 10;
    // 1.20 gives true, 1.30 and 3.30 give false. Without a device the level counts as 1.10, the
    // same fallback as in ShaderSourceCaps.
    return major == 1 && minor <= 20;
}

int32_t MaxTexelOffset() {
    const GlDevice* device = GlDevice::Get();
    return device ? device->maxProgramTexelOffset : 0;
}

String FromStd(const std::string& text) {
    return String::FromRange(text.data(), text.data() + text.size());
}

bool EndsWith(const String& text, const char* suffix) {
    size_t n = strlen(suffix);
    // The length test must come first: for a text shorter than the suffix, End() - n would point
    // before the start of the buffer.
    return text.Length() >= n && memcmp(text.End() - n, suffix, n) == 0;
}

}  // namespace

// The prelude is written in the base constructor, so it precedes whatever a derived constructor or
// a caller adds later.
ShaderSourceStream::ShaderSourceStream(uint32_t stage) : stage_(stage) {
    *this << GlslPrelude(stage);
}

ShaderSourceStream::~ShaderSourceStream() = default;

// Copies the buffer out and leaves the stream as it was, so text may still be appended and Text()
// called again.
String ShaderSourceStream::Text() const {
    return FromStd(str());
}

FragmentShaderSourceStream::FragmentShaderSourceStream() : ShaderSourceStream(GL_FRAGMENT_SHADER) {}

VertexShaderSourceStream::VertexShaderSourceStream() : ShaderSourceStream(GL_VERTEX_SHADER) {}

EffectShaderSourceStream::EffectShaderSourceStream(uint32_t stage, const ShaderFeatureBits& features)
    : ShaderSourceStream(stage) {
    WriteEffectDefines(features, *this);
    // Called here, the class's own writer runs, never a derived one.
    EffectShaderSourceStream::WriteMandatoryFragments();
}

// Delegates to the constructor above with a set computed on the spot. For one word, first 0x5,
// second 0x2 and mask 0x3 join to 0x7 and leave 0x3.
EffectShaderSourceStream::EffectShaderSourceStream(uint32_t stage, const ShaderFeatureBits& first,
                                                   const ShaderFeatureBits& second, const ShaderFeatureBits& mask)
    : EffectShaderSourceStream(stage, [&] {
          ShaderFeatureBits joined;
          for (int w = 0; w < 2; ++w) joined.words[w] = (first.words[w] | second.words[w]) & mask.words[w];
          return joined;
      }()) {}

EffectShaderSourceStream::~EffectShaderSourceStream() = default;

void EffectShaderSourceStream::WriteMandatoryFragments() {
    // The kel:: is needed: inside the class the plain name finds this member, which takes no
    // argument, and hides the free function.
    kel::WriteMandatoryFragments(*this);
}

void WriteEffectDefines(const ShaderFeatureBits& features, std::ostream& stream) {
    stream << "\n/***************************************************/\n"
              "/***************** Effect Defines ******************/\n"
              "/***************************************************/\n";
    // The defines carry no value, so shader code has to test them with #ifdef or defined(). Bits
    // at or above kShaderFeatureCount produce no line, and an empty set leaves just the banners.
    for (int bit = 0; bit < kShaderFeatureCount; ++bit)
        if (features.Has(bit)) stream << "#define " << kShaderFeatureNames[bit] << '\n';
    stream << "\n/*************************************************/\n\n";
}

void WriteMandatoryFragments(std::ostream& stream) {
    stream << "\n/***************************************************/\n"
              "/********** Mandatory Shader Fragments *************/\n"
              "/***************************************************/\n";
    stream << "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n"
              "#define GRAPHICS_QUALITY_HIGH 2\n#define GRAPHICS_QUALITY_ULTRA 3\n";
    stream << "\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION 3.0\n"
              "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT 42.0\n"
              "#define MATERIAL_SETTINGS_TEXTURE_RESOLUTION 128.0\n";
    stream << "\n#define TERRAIN_DEF_SPECULAR_EXPONENT_QX5 16.0\n";
    // The order of this list is the order in the text. GLSL wants a function declared before its
    // first call, so a file that uses another's helpers has to stay behind it. The defines above
    // come first so that these files can use them.
    for (uint32_t id : {kMathUtils, kConversionUtils, kPackUtils, kUnpackUtils, kMultisampleTexture,
                        kViewportLookupScaleUniforms})
        stream << ShaderFileSource(id);
    stream << "\n/***************************************************/\n\n";
}

// Returns a piece to insert into a larger text: it has no prelude of its own. The defines precede
// the embedded file because the preprocessor works from top to bottom.
String PointLightIndicesSource() {
    std::stringstream s;
    const bool legacy = LegacyLevel();
    // On old levels in and out are macros that expand to varying, which would spoil parameter
    // qualifiers of the same spelling in the included text.
    if (legacy) s << "\n#ifdef in\n#undef in\n#endif" << "\n#ifdef out\n#undef out\n#endif\n";
    if (MaxTexelOffset() > 3) s << "\n#define POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS\n";
    // Default stream formatting on purpose: six significant digits.
    s << "\n#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE " << 1.0 / 512.0;
    // Written as an integer plus ".0" because a double of this value would print as 32768, which
    // GLSL reads as an int. The two reciprocals come out as 0.00195312 and 3.05176e-05, which are
    // float literals already.
    s << "\n#define POINT_LIGHT_INDICES_MAPSQUARE_FINESIZE " << 32768 << ".0";
    s << "\n#define POINT_LIGHT_INDICES_INV_MAPSQUARE_FINESIZE " << 1.0 / 32768.0 << '\n';
    s << ShaderFileSource(kPointLightIndices);
    // What the guards took away comes back after the included text.
    if (legacy) s << "\n#define in varying\n#define out varying\n";
    return FromStd(s.str());
}

// Without a device the capability defines are left out, but one lookup mode define and the
// embedded file are still written. This is a piece without a prelude.
String TextureAtlasLookupSource(int32_t lookupMode) {
    std::stringstream s;
    const GlDevice* device = GlDevice::Get();
    if (device) {
        // Gradient lookups need more than GLSL 1.20 besides the texture-lod capability: 1.20 fails
        // the test, 1.30 passes on the minor number and 3.30 on the major.
        const bool gradients = device->hasShaderTextureLod && (device->glslMajor > 1 || device->glslMinor > 20);
        if (device->hasSrgbTextures) s << "#define SRGB_TEXTURES\n";
        // Standard derivatives and the mip limit hold on every desktop device.
        s << "#define STANDARD_DERIVATIVES\n";
        if (device->hasShaderTextureLod) s << "#define TEXTURE_LOD\n";
        if (device->hasShaderTextureLod && gradients) s << "#define TEXTURE_GRAD\n";
        s << "#define TEXTURE_MIP_LIMIT\n";
    }
    if (lookupMode == 1)
        s << "#define LOOKUP_MODE_REPEAT\n";
    else if (lookupMode == 2)
        s << "#define LOOKUP_MODE_DYNAMIC\n";
    else
        s << "#define LOOKUP_MODE_CLAMP\n";
    if (MaxTexelOffset() > 1) s << "\n#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n";
    s << ShaderFileSource(kTextureAtlasLookup);
    if (LegacyLevel()) s << "\n#define in varying\n#define out varying\n";
    return FromStd(s.str());
}

String CubeSrgbSource(bool hardwareSrgb) {
    std::stringstream s;
    // Without hardware decoding the shader converts the colour itself. Alpha is stored linearly in
    // sRGB formats, so it passes unchanged. All three functions share this ending.
    const char* ret = hardwareSrgb ? " return texel;\n" : " return vec4(SRGBToLinear(texel.rgb), texel.a);\n";
    // Goes first so that what the file declares is known to the functions below.
    s << ShaderFileSource(kConversionUtils);
    s << "\nvec4 textureCubeSRGB(samplerCube sampler, vec3 reflDir)\n{\n   vec4 texel = textureCube(sampler, reflDir);\n"
      << ret << "}\n";
    // The third argument of textureCube is a bias added to the level the hardware picks, not an
    // absolute level. The function after this one hands its lod to the explicit-level lookup
    // instead.
    s << "\nvec4 textureCubeSRGB(samplerCube sampler, vec3 reflDir, float lod)\n{\n"
         "   vec4 texel = textureCube(sampler, reflDir, lod);\n"
      << ret << "}\n";
    s << "\nvec4 textureCubeLodSRGB(samplerCube sampler, vec3 reflDir, float lod)\n{\n"
         "   vec4 texel = textureCubeLodCompat(sampler, reflDir, lod);\n"
      << ret << "}\n";
    return FromStd(s.str());
}

// The file's ending chooses the stage and with it the prelude. No effect defines or mandatory
// fragments are added, so such a file has to manage with the prelude and its own text.
String ShaderFileProgramSource(uint32_t fileId) {
    const String& path = ShaderFileTable::Embedded().Path(fileId);
    if (EndsWith(path, ".fs")) {
        FragmentShaderSourceStream s;
        s << ShaderFileSource(fileId);
        return s.Text();
    }
    if (EndsWith(path, ".vs")) {
        VertexShaderSourceStream s;
        s << ShaderFileSource(fileId);
        return s.Text();
    }
    return String();
}

}  // namespace kel

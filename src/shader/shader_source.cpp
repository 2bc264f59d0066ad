// The source base class and the shared declarations; the sources of the
// program types are in program_type_sources.cpp.
#include "shader/shader_source.h"

#include <GL/glew.h>

#include <cstring>

#include "core/diag/kel_exception.h"
#include "gl/device/gl_device.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

ShaderFeatureBits FeatureBitsFromIndices(std::initializer_list<int> bits) {
    ShaderFeatureBits set;
    // Numbers of 96 and above name no feature and are ignored.
    for (int bit : bits) set.Set(bit);
    return set;
}

// Copies the device's fields into a snapshot. Without a current device the defaults stay, so
// Legacy() is true and HardwareShadows() is false.
ShaderSourceCaps ShaderSourceCaps::Current() {
    ShaderSourceCaps caps;
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr) return caps;
    caps.glslMajor = device->glslMajor;
    caps.glslMinor = device->glslMinor;
    caps.depthTextures = device->hasDepthTextures;
    caps.shadowComparison = device->hasShadowSamplers;
    caps.depthClamp = device->hasDepthClamp;
    caps.srgbTextures = device->hasSrgbTextures;
    caps.maxProgramTexelOffset = device->maxProgramTexelOffset;
    return caps;
}

ShaderSource::ShaderSource(uint32_t stage, ShaderWriter writer, std::initializer_list<int> first,
                           std::initializer_list<int> second)
    : stage_(stage),
      writer_(writer),
      first_(FeatureBitsFromIndices(first)),
      second_(FeatureBitsFromIndices(second)) {}

ShaderFeatureBits ShaderSource::Declared() const {
    ShaderFeatureBits both;
    // A bit in either set counts, and one in both appears once: 0x5 and 0x6 in one word give 0x7.
    for (int w = 0; w < 2; ++w) both.words[w] = first_.words[w] | second_.words[w];
    return both;
}

// The writer kind settles what stands between prelude and body: kFeatureAware adds the effect
// defines and the mandatory fragments, kPlainDefines the defines alone, kPlain neither. WriteBody
// gets the whole key in each case, including bits outside the two sets.
String ShaderSource::GetSource(const ShaderBlockBinder* blocks, const ShaderFeatureKey& key) const {
    (void)blocks;
    const ShaderSourceCaps caps = ShaderSourceCaps::Current();
    if (writer_ == ShaderWriter::kFeatureAware) {
        EffectShaderSourceStream s(stage_, first_, second_, key);
        WriteBody(s, key, caps);
        return s.Text();
    }
    ShaderSourceStream s(stage_);
    if (writer_ == ShaderWriter::kPlainDefines) {
        const ShaderFeatureBits declared = Declared();
        ShaderFeatureBits defined;
        // Key bits the source does not declare are dropped here. A declared word of 0x7 and a key
        // word of 0xA leave 0x2.
        for (int w = 0; w < 2; ++w) defined.words[w] = declared.words[w] & key.words[w];
        WriteEffectDefines(defined, s);
    }
    WriteBody(s, key, caps);
    return s.Text();
}

void WriteViewTransformsBlock(std::ostream& s) {
    s << "\nUNIFORM_BUFFER_BEGIN(ViewTransforms)\n"
         "uniform highp vec3 uCameraPosition;\n"
         "uniform highp mat4 uViewMatrix;\n"
         "uniform highp mat4 uProjectionMatrix;\n"
         "uniform highp mat4 uViewProjMatrix;\n"
         "uniform highp vec4 uZBufferParams;\n"
         "UNIFORM_BUFFER_END\n";
}

void WriteSunlightBlock(std::ostream& s) {
    s << "\nUNIFORM_BUFFER_BEGIN(Sunlight)\n"
         "uniform highp vec3 uInvSunDirection;\n"
         "uniform mediump vec3 uAmbientColour;\n"
         "uniform mediump vec3 uSunColour;\n"
         "uniform mediump float uDummy;\n"
         "UNIFORM_BUFFER_END\n";
}

// The flag changes the precision qualifier and nothing else. Without it the matrix takes the
// default float precision in force at that point of the text.
void WriteSunlightViewTransformBlock(std::ostream& s, bool highPrecision) {
    s << "\nUNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n"
      << (highPrecision ? "uniform highp mat4 uSunlightViewMatrix;\n" : "uniform mat4 uSunlightViewMatrix;\n")
      << "UNIFORM_BUFFER_END\n";
}

void WriteShaderFile(std::ostream& s, const char* path) {
    const int32_t id = ShaderFileTable::Embedded().FindPath(path, strlen(path));
    // Checked before the cast, because a negative id would become a huge unsigned number. Nothing
    // has reached the stream yet when this throws.
    if (id < 0) KEL_THROW("no embedded shader file \"%s\"", path);
    // The newlines keep a directive at either end of the file on a line of its own.
    s << '\n' << ShaderFileSource(static_cast<uint32_t>(id)) << '\n';
}

}  // namespace kel

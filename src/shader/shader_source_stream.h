// String streams in which GLSL sources are assembled: each opens with the
// prelude for its stage, then takes defines, generated declarations and the
// texts of embedded shader files. Also the writers of the shared define
// sections and the small generated sources several programs share.
// A stream lives for one assembly on the thread that assembles.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "core/text/string.h"
#include "shader/shader_feature_names.h"

namespace kel {

class ShaderSourceStream : public std::stringstream {
public:
    // Writes the prelude of the stage for the current device.
    explicit ShaderSourceStream(uint32_t stage);
    ~ShaderSourceStream() override;

    uint32_t Stage() const { return stage_; }
    // The assembled text.
    String Text() const;

private:
    uint32_t stage_;
};

class FragmentShaderSourceStream : public ShaderSourceStream {
public:
    FragmentShaderSourceStream();
};

class VertexShaderSourceStream : public ShaderSourceStream {
public:
    VertexShaderSourceStream();
};

// A stream that also carries the effect defines of a feature set and the
// mandatory fragments, in that order after the prelude.
class EffectShaderSourceStream : public ShaderSourceStream {
public:
    EffectShaderSourceStream(uint32_t stage, const ShaderFeatureBits& features);
    // The shader source classes' form: (first OR second) AND mask, word by word.
    EffectShaderSourceStream(uint32_t stage, const ShaderFeatureBits& first, const ShaderFeatureBits& second,
                             const ShaderFeatureBits& mask);
    ~EffectShaderSourceStream() override;

    virtual void WriteMandatoryFragments();
};

// "#define NAME" for every set bit, in bit order, between two banners.
void WriteEffectDefines(const ShaderFeatureBits& features, std::ostream& stream);
// The quality levels, the material-settings constants and the always-present
// helper files.
void WriteMandatoryFragments(std::ostream& stream);

String PointLightIndicesSource();
// Mode 1 repeat, 2 dynamic, anything else clamp.
String TextureAtlasLookupSource(int32_t lookupMode);
// The cube-map sRGB lookups; `hardwareSrgb` when the texture unit decodes sRGB.
String CubeSrgbSource(bool hardwareSrgb);
// A whole program text for one embedded .fs or .vs file; empty for others.
String ShaderFileProgramSource(uint32_t fileId);

// Appends a kel string to a stream.
inline std::ostream& operator<<(std::ostream& stream, const String& text) {
    return stream.write(text.Begin(), static_cast<std::streamsize>(text.Length()));
}

}  // namespace kel

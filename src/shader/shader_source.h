// The shader source classes: one object per stage of every program type turns
// a 96-bit feature key into the whole GLSL text of that stage (prelude,
// defines of the key's bits within the source's two feature sets,
// declarations the key switches on, then the embedded main file). The table
// of the 23 program types is built once at static initialisation and
// read-only afterwards, so any thread may ask it for texts; the texts read
// only the key and the device capabilities.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>

#include "core/text/string.h"
#include "shader/shader_feature_names.h"

namespace kel {

class ShaderBlockBinder;

// The 96-bit key of a program variant.
using ShaderFeatureKey = ShaderFeatureBits;

ShaderFeatureBits FeatureBitsFromIndices(std::initializer_list<int> bits);

// What the source texts read of the device; `Current()` is the current
// device's (all off without one, GLSL 1.10).
struct ShaderSourceCaps {
    int32_t glslMajor = 1;
    int32_t glslMinor = 10;
    bool depthTextures = false;
    bool shadowComparison = false;
    bool depthClamp = false;
    bool srgbTextures = false;
    int32_t maxProgramTexelOffset = 0;

    static ShaderSourceCaps Current();
    // GLSL 1.20 and older: in and out are the prelude's varying macros.
    bool Legacy() const { return glslMajor == 1 && glslMinor <= 20; }
    // Shadow depth compared in hardware on a depth texture.
    bool HardwareShadows() const { return depthTextures && shadowComparison; }
};

enum class ShaderWriter : uint8_t {
    kFeatureAware,  // prelude, effect defines, mandatory fragments
    kPlain,         // prelude only
    kPlainDefines,  // prelude and effect defines
};

// A stage's text generator. It reacts to the bits of a first and a second
// feature set: a key's bits within either become the text's feature defines.
class ShaderSource {
public:
    ShaderSource(uint32_t stage, ShaderWriter writer, std::initializer_list<int> first,
                 std::initializer_list<int> second);
    virtual ~ShaderSource() = default;
    ShaderSource(const ShaderSource&) = delete;
    ShaderSource& operator=(const ShaderSource&) = delete;

    // The stage's text for a key. `blocks` is passed through and not read.
    String GetSource(const ShaderBlockBinder* blocks, const ShaderFeatureKey& key) const;

    uint32_t Stage() const { return stage_; }
    const ShaderFeatureBits& First() const { return first_; }
    const ShaderFeatureBits& Second() const { return second_; }
    // Every bit the source reacts to: the union of its two sets.
    ShaderFeatureBits Declared() const;

protected:
    // Writes everything after the opening sections.
    virtual void WriteBody(std::ostream& s, const ShaderFeatureKey& key,
                           const ShaderSourceCaps& caps) const = 0;

private:
    uint32_t stage_;
    ShaderWriter writer_;
    ShaderFeatureBits first_;
    ShaderFeatureBits second_;
};

constexpr uint32_t kShaderProgramTypeCount = 23;

enum ShaderProgramType : uint32_t {
    kProgramModel = 0,
    kProgramModelNormal,
    kProgramModelShadow,
    kProgramModelBillboard,
    kProgramTerrain,
    kProgramTerrainNormal,
    kProgramVertexColour,
    kProgramTerrainShadow,
    kProgramWater,
    kProgramParticle,
    kProgramParticleShadow,
    kProgramGui,
    kProgramGuiColour,
    kProgramSkyBox,
    kProgramTexturedQuad,
    kProgramSsaoBlur,
    kProgramHbao,
    kProgramSsao,
    kProgramEnvironmentReflection,
    kProgramCubeMapBlend,
    kProgramShadowCascadeSelection,
    kProgramDeferredShadows,
    kProgramDepthDownsample,
};

struct ShaderSourcePair {
    const ShaderSource* vertex;
    const ShaderSource* fragment;
};

// The pair of a program type (0..22).
const ShaderSourcePair& ShaderSourceTable(uint32_t type);
// The type's name as the code calls it ("Terrain").
const char* ShaderProgramTypeName(uint32_t type);

// Common declarations several sources write.
void WriteViewTransformsBlock(std::ostream& s);
void WriteSunlightBlock(std::ostream& s);
void WriteSunlightViewTransformBlock(std::ostream& s, bool highPrecision);
// An embedded file's text by its path.
void WriteShaderFile(std::ostream& s, const char* path);

}  // namespace kel

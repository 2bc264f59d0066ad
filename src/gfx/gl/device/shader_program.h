// A linked GL program made of a vertex and a fragment source text. For now
// only the record the caches and the render start-up hold: the build steps
// (compile, link, binaries) and the uniform caches arrive with the shader
// subsystem, so a program here is never built and owns no GL object.
// Main thread; `buildState` is written with a full fence.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/fnv1_hash.h"
#include "core/text/string.h"
#include "gfx/gl/device/shader_object.h"

namespace kel {

// The program cache's key of a source pair: the two hashes folded with the
// usual 0x9E3779B9 combining step.
uint64_t ProgramCacheKey(uint64_t vertexHash, uint64_t fragmentHash);

// `buildState` values.
constexpr uint8_t kProgramNotBuilt = 0;
constexpr uint8_t kProgramBuildRequested = 1;
constexpr uint8_t kProgramLinking = 2;
constexpr uint8_t kProgramFailed = 5;
constexpr uint8_t kProgramReady = 6;

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Not built yet: false, nothing changes.
    bool BuildNow();
    // Not built yet: false, nothing changes.
    bool LoadFromBinary();
    // Drops what the program holds of GL; the object stays usable for a new build.
    void Release();

    String vertexSource;
    uint64_t vertexHash = 0;
    SharedRef<ShaderObject> vertexShader;
    String fragmentSource;
    uint64_t fragmentHash = 0;
    SharedRef<ShaderObject> fragmentShader;
    Vector<uint8_t> binary;
    int32_t attachedShaderCount = 0;
    int32_t activeUniformCount = 0;
    int32_t activeAttributeCount = 0;
    float lastUsedSeconds = 0.0f;
    uint8_t buildFlags = 0;
    uint8_t buildState = kProgramNotBuilt;
    uint32_t programName = 0;
    uint32_t binaryFormat = 0;
};

}  // namespace kel

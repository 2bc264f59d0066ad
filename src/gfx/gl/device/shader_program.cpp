// The program record: hashes, cache key and release.
#include "gfx/gl/device/shader_program.h"

#include <atomic>

namespace kel {


uint64_t ProgramCacheKey(uint64_t vertexHash, uint64_t fragmentHash) {
    auto combine = [](uint64_t seed, uint64_t v) {
        return seed ^ (v + 0x9E3779B9u + (seed << 6) + (seed >> 2));
    };
    return combine(combine(0, vertexHash), fragmentHash);
}

ShaderProgram::~ShaderProgram() {
    Release();
}

bool ShaderProgram::BuildNow() {
    return false;
}

bool ShaderProgram::LoadFromBinary() {
    return false;
}

void ShaderProgram::Release() {
    // Nothing was created in GL, so there is no program name to delete.
    programName = 0;
    buildState = kProgramNotBuilt;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    attachedShaderCount = activeUniformCount = activeAttributeCount = 0;
    lastUsedSeconds = 0.0f;
}

}  // namespace kel

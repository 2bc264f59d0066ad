// The two process-wide caches of compiled shader objects, one per shader
// kind, keyed by the 64-bit hash of the source text. Made by the render
// start-up and deleted by the shutdown; `lock` guards the entries (any thread
// that builds programs).
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gfx/gl/device/shader_object.h"
#include "gfx/gl/device/shared_handle_cache.h"

namespace kel {

class ShaderObjectCache : public SharedHandleCache<ShaderObject> {
public:
    // `shaderType` is GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    explicit ShaderObjectCache(uint32_t shaderType);
    ~ShaderObjectCache() override = default;

    // The cache of the kind, or null outside start-up and shutdown.
    static ShaderObjectCache* Vertex();
    static ShaderObjectCache* Fragment();

    // Under the lock: the object of the hash, made (uncompiled, in one block
    // with its control block) and inserted in hash order when missing;
    // `created` tells which.
    SharedRef<ShaderObject> GetOrCreate(uint64_t sourceHash, bool& created);

    const uint32_t shaderType;
};

}  // namespace kel

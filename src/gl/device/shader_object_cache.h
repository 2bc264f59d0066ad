// The two process-wide caches of compiled shader objects, one per shader
// kind, keyed by the 64-bit hash of the source text. A hash match is checked
// against the object's text, so two texts whose hashes agree get two objects
// (two entries of one key, in insertion order). Made by the render start-up
// and deleted by the shutdown; `lock` guards the entries (any thread that
// builds programs) and is never held during a compile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/shader_object.h"
#include "gl/device/shared_handle_cache.h"

namespace kel {

// An object of the kind (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) holding a
// copy of the text, in one block with its control block; no cache holds it.
SharedRef<ShaderObject> MakeShaderObject(uint32_t shaderType, const char* text, size_t length);

class ShaderObjectCache;

// The two caches' slots: the render start-up fills them and its shut-down
// empties them; kept beside the cache so that code reaching the cache does not
// need the whole start-up. Main thread only.
namespace detail {
extern ShaderObjectCache* gVertexShaders;
extern ShaderObjectCache* gFragmentShaders;
}  // namespace detail

class ShaderObjectCache : public SharedHandleCache<ShaderObject> {
public:
    // `shaderType` is GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    explicit ShaderObjectCache(uint32_t shaderType);
    ~ShaderObjectCache() override = default;

    // The cache of the kind, or null outside start-up and shutdown.
    static ShaderObjectCache* Vertex();
    static ShaderObjectCache* Fragment();
    // Puts caches in the two slots (null empties a slot); for set-ups that
    // run without the render start-up, such as tests and benchmarks.
    static void SetInstances(ShaderObjectCache* vertex, ShaderObjectCache* fragment);

    // Under the lock: the object of this text, made (uncompiled, holding a
    // copy of the text, in one block with its control block) and inserted
    // at the end of its hash's entries when missing; `created` tells which.
    SharedRef<ShaderObject> GetOrCreate(uint64_t sourceHash, const char* text, size_t length, bool& created);

    // Under the lock: takes the object's entry out (a failed compile).
    void Remove(uint64_t sourceHash, const ShaderObject* object);
    // Under the lock: drops the holder's handle and the entry with it when
    // the cache then holds the last reference.
    void ReleaseHandle(uint64_t sourceHash, SharedRef<ShaderObject>& handle);

    const uint32_t shaderType;
};

}  // namespace kel

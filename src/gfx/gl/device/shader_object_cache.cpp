// Finding and creating shared shader objects by source hash.
#include "gfx/gl/device/shader_object_cache.h"

#include <GL/glew.h>

#include <cassert>

#include "core/memory/shared_block.h"

namespace kel {

// Finds a shader object by source hash or makes a missing one of the cache's kind, all under one
// hold of the lock, so threads asking for the same hash share one object.
ShaderObjectCache::ShaderObjectCache(uint32_t type) : shaderType(type) {
    assert(type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER);
}

SharedRef<ShaderObject> ShaderObjectCache::GetOrCreate(uint64_t sourceHash, bool& created) {
    std::lock_guard<std::mutex> hold(lock);
    // A hit is decided by the hash alone; the source text is not compared.
    if (Entry* found = FindFirst(sourceHash)) {
        created = false;
        return found->handle;
    }
    SharedRef<ShaderObject> made;
    if (shaderType == GL_VERTEX_SHADER)
        made = MakeShared<VertexShaderObject>();
    else
        made = MakeShared<FragmentShaderObject>();
    InsertLast(sourceHash, made);
    created = true;
    return made;
}

}  // namespace kel

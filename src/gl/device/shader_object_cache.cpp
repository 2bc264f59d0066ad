// Finding, creating and dropping shared shader objects by source text.
#include "gl/device/shader_object_cache.h"

#include <GL/glew.h>

#include <cassert>

#include "core/memory/shared_block.h"

namespace kel {

namespace detail {
// Null until SetInstances or the start-up fills them. ShaderProgram copes with null by making
// objects that no cache holds.
ShaderObjectCache* gVertexShaders = nullptr;
ShaderObjectCache* gFragmentShaders = nullptr;
}  // namespace detail

ShaderObjectCache* ShaderObjectCache::Vertex() {
    return detail::gVertexShaders;
}

ShaderObjectCache* ShaderObjectCache::Fragment() {
    return detail::gFragmentShaders;
}

// Stores the bare pointers; the caches that were in the slots are not deleted here.
void ShaderObjectCache::SetInstances(ShaderObjectCache* vertex, ShaderObjectCache* fragment) {
    detail::gVertexShaders = vertex;
    detail::gFragmentShaders = fragment;
}

ShaderObjectCache::ShaderObjectCache(uint32_t type) : shaderType(type) {
    assert(type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER);
}

SharedRef<ShaderObject> MakeShaderObject(uint32_t shaderType, const char* text, size_t length) {
    // The new object is in state 0 and holds its own copy of the text, but has no GL shader yet.
    SharedRef<ShaderObject> made;
    if (shaderType == GL_VERTEX_SHADER)
        made = MakeShared<VertexShaderObject>();
    else
        made = MakeShared<FragmentShaderObject>();
    made->text.AssignRange(text, text + length);
    return made;
}

SharedRef<ShaderObject> ShaderObjectCache::GetOrCreate(uint64_t sourceHash, const char* text, size_t length,
                                                       bool& created) {
    // Search and insertion share one lock, so two threads asking for the same text get the same
    // object and just one of them sees `created` true. That caller must compile the object or mark
    // it a placeholder, since others wait in WaitWhileUnstarted until it leaves state 0.
    std::lock_guard<std::mutex> hold(lock);
    // A 32-bit hash is no identity: every entry of the hash is checked.
    for (Entry* at = LowerBound(sourceHash); at != entries.end() && at->key == sourceHash; ++at) {
        if (at->handle && at->handle->TextEquals(text, length)) {
            created = false;
            return at->handle;
        }
    }
    SharedRef<ShaderObject> made = MakeShaderObject(shaderType, text, length);
    InsertLast(sourceHash, made);
    created = true;
    return made;
}

void ShaderObjectCache::Remove(uint64_t sourceHash, const ShaderObject* object) {
    std::lock_guard<std::mutex> hold(lock);
    // Compares by identity, not by text, so a newer object made for the same text stays. Finding
    // nothing is fine: another holder may have removed the failed object already.
    for (Entry* at = LowerBound(sourceHash); at != entries.end() && at->key == sourceHash; ++at)
        if (at->handle.Get() == object) {
            entries.Erase(at);
            return;
        }
}

void ShaderObjectCache::ReleaseHandle(uint64_t sourceHash, SharedRef<ShaderObject>& handle) {
    if (!handle) return;
    std::lock_guard<std::mutex> hold(lock);
    for (Entry* at = LowerBound(sourceHash); at != entries.end() && at->key == sourceHash; ++at) {
        if (at->handle.Get() != handle.Get()) continue;
        // The reset must come before the count. With one program the count goes from 2 to 1 and
        // the entry is erased; with two it goes from 3 to 2 and the entry stays. The lock keeps
        // GetOrCreate from handing out a new reference between count and erase.
        handle.Reset();
        if (at->handle.UseCount() == 1) entries.Erase(at);
        return;
    }
    // The object has no entry, for instance after a failed compile, so just this reference is
    // dropped.
    handle.Reset();
}

}  // namespace kel

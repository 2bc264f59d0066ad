// Looking source pairs up, giving programs back and the cache's GL-resource
// events.
#include "gl/device/program_cache.h"

#include <cstring>

#include "core/memory/shared_block.h"

namespace kel {

namespace {

// Shares shader programs between callers that ask for the same pair of vertex and fragment texts.
// Entries are ordered by a key made from the two text hashes, so a lookup jumps to the first equal
// key and walks the run, comparing texts or program pointers. The mutex guards the entry list;
// building, and the GL work on context events, happens after it is let go.
bool Equals(const String& stored, const char* text, size_t length) {
    return stored.Length() == length && std::memcmp(stored.CStr(), text, length) == 0;
}

// The renderer's full-screen layout: position, then texture coordinate.
const char* const kFullScreenAttributes[2] = {"aPos", "aTexCoord"};

}  // namespace

ProgramCache::ProgramCache() : GlResource(3) {}

// Matches by identity, since different programs can share a key. The caller must hold the lock,
// and the returned pointer is good only until the list changes.
ProgramCache::Entry* ProgramCache::FindProgram(uint64_t key, const ShaderProgram* program) {
    for (Entry* at = LowerBound(key); at != entries.end() && at->key == key; ++at)
        if (at->handle.Get() == program) return at;
    return nullptr;
}

// The flags matter only when a program is created; a hit returns the existing one whatever flags
// it was built with.
SharedRef<ShaderProgram> ProgramCache::GetOrCreate(const char* vertexText, const char* fragmentText,
                                                   uint8_t flags) {
    const size_t vl = std::strlen(vertexText);
    const size_t fl = std::strlen(fragmentText);
    const uint64_t key = ProgramCacheKey(Fnv1Hash32(vertexText, vl), Fnv1Hash32(fragmentText, fl));
    SharedRef<ShaderProgram> made;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Equal keys are not equal pairs: the texts decide.
        for (Entry* at = LowerBound(key); at != entries.end() && at->key == key; ++at) {
            const ShaderProgram& p = *at->handle;
            if (Equals(p.vertexSource, vertexText, vl) && Equals(p.fragmentSource, fragmentText, fl))
                return at->handle;
        }
        // The texts are in place before the entry is visible to other finders.
        made = MakeShared<ShaderProgram>();
        made->SetSources(vertexText, fragmentText);
        made->SetAttributes(kFullScreenAttributes, 2);
        InsertLast(key, made);
    }
    // The entry is looked up again because the list may have changed while unlocked. A program
    // that fails to start is dropped from the cache, so the next request tries afresh, but the
    // caller still receives it.
    if (!made->StartBuild(flags)) {
        std::lock_guard<std::mutex> hold(lock);
        if (Entry* at = FindProgram(key, made.Get())) entries.Erase(at);
    }
    return made;
}

void ProgramCache::Release(SharedRef<ShaderProgram>& handle) {
    if (!handle) return;
    const uint64_t key = ProgramCacheKey(handle->vertexHash, handle->fragmentHash);
    std::lock_guard<std::mutex> hold(lock);
    Entry* at = FindProgram(key, handle.Get());
    if (at == nullptr) return;
    // Dropped before the count is read, so that 1 means only the cache is left. With two outside
    // holders the count goes from 3 to 2 and the entry stays; the second release brings it to 1
    // and erases it.
    handle.Reset();
    // The last reference goes with the entry, and the program with it.
    if (at->handle.UseCount() == 1) entries.Erase(at);
}

// The copied references keep each program alive while callers loop without the lock.
Vector<SharedRef<ShaderProgram>> ProgramCache::Snapshot() {
    Vector<SharedRef<ShaderProgram>> held;
    std::lock_guard<std::mutex> hold(lock);
    held.Reserve(entries.Size());
    for (Entry& entry : entries)
        if (entry.handle) held.PushBack(entry.handle);
    return held;
}

void ProgramCache::ReleaseGlObjects() {
    for (SharedRef<ShaderProgram>& program : Snapshot()) program->Release();
}

void ProgramCache::OnContextEvent(int32_t code) {
    if (code != kGlContextLost && code != kGlContextRestored) return;
    for (SharedRef<ShaderProgram>& program : Snapshot()) {
        if (code == kGlContextLost)
            program->Release();
        else
            program->Rebuild();
    }
}

}  // namespace kel

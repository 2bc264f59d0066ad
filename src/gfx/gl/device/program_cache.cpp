// Giving programs back and the cache's GL-resource events.
#include "gfx/gl/device/program_cache.h"

namespace kel {

// Keeps the cached programs in step with their holders and with the GL context. Release and the
// two GL-resource calls take the same lock, since handles may come back on other threads while the
// entries are walked.
ProgramCache::ProgramCache() : GlResource(3) {}

void ProgramCache::Release(SharedRef<ShaderProgram>& handle) {
    if (!handle) return;
    const uint64_t key = ProgramCacheKey(handle->vertexHash, handle->fragmentHash);
    std::lock_guard<std::mutex> hold(lock);
    Entry* first = FindFirst(key);
    if (first == nullptr) return;
    // The caller's reference has to go before the count is read: a count of 1 then means that the
    // cache's own entry is the last holder. The key was taken earlier because it is read through
    // this handle.
    handle.Reset();
    // The last reference goes with the entry, and the program with it.
    if (first->handle.UseCount() == 1) entries.Erase(first);
}

void ProgramCache::ReleaseGlObjects() {
    std::lock_guard<std::mutex> hold(lock);
    for (Entry& entry : entries)
        if (entry.handle) entry.handle->Release();
}

void ProgramCache::OnContextEvent(int32_t code) {
    if (code != kGlContextLost && code != kGlContextRestored) return;
    std::lock_guard<std::mutex> hold(lock);
    for (Entry& entry : entries) {
        ShaderProgram* program = entry.handle.Get();
        if (program == nullptr) continue;
        if (code == kGlContextLost)
            program->Release();
        else if (!program->binary.Empty())
            program->LoadFromBinary();
        else
            program->BuildNow();
    }
}

}  // namespace kel

// The process-wide store of shader programs shared by everything that draws,
// one entry per (vertex, fragment) source pair, sorted by the pair's key. The
// key folds two 32-bit text hashes, so a key match is checked against the
// program's texts: two pairs whose keys agree stay two programs. A GL
// resource of category 3: when the context goes it releases every cached
// program's GL objects and rebuilds them when a context returns.
// Any thread that builds or gives back programs; `lock` guards the entries
// and is never held during a build; the GL-resource calls come on the main
// thread.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/shader_program.h"
#include "gl/device/shared_handle_cache.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class ProgramCache : public GlResource, public SharedHandleCache<ShaderProgram> {
public:
    // Registers in category 3; the device must exist.
    ProgramCache();
    ~ProgramCache() override = default;

    // The cache, or null outside start-up and shutdown.
    static ProgramCache* Get();
    // Puts `cache` in the process-wide place the start-up fills, for tools
    // that run without it (benchmarks); answers the one it replaces.
    static ProgramCache* Install(ProgramCache* cache);

    // The program of the pair, shared with every other caller of the same
    // texts; made and built (with the full-screen layout "aPos",
    // "aTexCoord") when missing. Never empty: a failed build is returned in
    // state 5, and a failed synchronous build leaves no entry, so the next
    // request builds again. `flags` may ask for a background build.
    SharedRef<ShaderProgram> GetOrCreate(const char* vertexText, const char* fragmentText, uint8_t flags = 0);

    // Gives a holder's handle back: empties it when its program is cached and
    // drops the entry when the cache is then the only holder. A handle whose
    // program is not cached (its build failed) is left as it is.
    void Release(SharedRef<ShaderProgram>& handle);

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

private:
    // Under the lock: the entry holding this very program, or null.
    Entry* FindProgram(uint64_t key, const ShaderProgram* program);
    // The cached handles, copied under the lock, for work done outside it.
    Vector<SharedRef<ShaderProgram>> Snapshot();
};

}  // namespace kel

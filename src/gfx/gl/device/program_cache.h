// The process-wide store of shader programs shared by everything that draws,
// one entry per (vertex, fragment) source pair, sorted by the pair's key. A GL
// resource of category 3: when the context goes it releases every cached
// program's GL objects and rebuilds them when a context returns.
// Any thread that builds or gives back programs; `lock` guards the entries,
// the GL-resource calls come on the main thread.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gfx/gl/device/shader_program.h"
#include "gfx/gl/device/shared_handle_cache.h"
#include "gfx/gl/resources/gl_resource.h"

namespace kel {

class ProgramCache : public GlResource, public SharedHandleCache<ShaderProgram> {
public:
    // Registers in category 3; the device must exist.
    ProgramCache();
    ~ProgramCache() override = default;

    // The cache, or null outside start-up and shutdown.
    static ProgramCache* Get();

    // Gives a holder's handle back: empties it when its program is cached and
    // drops the entry when the cache is then the only holder. A handle whose
    // program is not cached (its build failed) is left as it is.
    void Release(SharedRef<ShaderProgram>& handle);

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;
};

}  // namespace kel

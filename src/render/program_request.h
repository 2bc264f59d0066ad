// A drawable's program for one pass row: the features it asks for, the key
// it is drawn with and the program cache's record that serves that key.
// PreRender keeps the request on the right record and moves a background
// link forward without waiting: once the driver reports the link done, the
// post-link step goes to the thread pool as the "PreRender" task, and the
// record becomes prepared when that task has finished and the program is
// ready. Draws of a request that is not prepared are skipped, never waited
// for; a failed program is reported once and never drawn with.
// Main thread; the task runs on a pool worker, which holds no GL context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/shared_ref.h"
#include "shader/shader_program_cache.h"

namespace kel {

class RenderFeatureSet;

class ProgramRequest {
public:
    // The effective key: the requested features that the set has switched on.
    void SetEffectiveKey(const RenderFeatureSet& features);

    // Brings the request to the record of its effective key, polls its link
    // and marks the record prepared once it is ready. `family` is the vertex
    // layout the program binds; `row` and `variant` go to the cache unchanged.
    void PreRender(RenderFeatureSet& features, ShaderProgramCache& cache, uint32_t programType,
                   const VertexLayout& family, int32_t row, int32_t variant);

    // Whether draws may use the program now.
    bool Prepared() const;
    // The program when prepared, else null.
    ShaderProgram* Program() const;

    // The "PreRender" tasks posted and not yet taken in by a PreRender.
    static size_t PendingPostLinks();
    // Waits for every posted task and takes in its result (tests, shut-down).
    static void FinishPostLinks();
    // Tasks posted since the start of the program.
    static uint32_t PostedPostLinks();

    ShaderFeatureKey requested;
    ShaderFeatureKey effective;
    SharedRef<CachedProgram> entry;

private:
    // The key `entry` was asked for; the cache may serve several keys with one record.
    ShaderFeatureKey entryKey_;
};

// The build flags PreRender asks the cache for: the driver builds in its
// background and no draw waits for it.
constexpr uint8_t kPreRenderBuildFlags = kBuildInBackground | kBuildLinkInDriver;

}  // namespace kel

// Program requests: binding a request to its program record, polling the
// driver's background link and the "PreRender" task.
//
// The pool's workers hold no GL context, so every driver read of the
// post-link step (link status, build log, program binary) runs on the main
// thread at the poll that first sees the link done; the "PreRender" task
// posted then is the completion the record waits on before it counts as
// prepared. A record is prepared once its program is ready and no task of
// it is outstanding.
#include "render/program_request.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "core/threads/thread_pool.h"
#include "render/render_feature_set.h"

namespace kel {
namespace {

// The records with a posted task, with its completion. Main thread only.
struct PendingPostLink {
    SharedRef<CachedProgram> record;
    std::future<void> done;
};

std::vector<PendingPostLink>& Pending() {
    static std::vector<PendingPostLink> pending;
    return pending;
}

std::atomic<uint32_t>& PostedCount() {
    static std::atomic<uint32_t> count{0};
    return count;
}

bool SameKey(const ShaderFeatureKey& a, const ShaderFeatureKey& b) {
    return a.words[0] == b.words[0] && a.words[1] == b.words[1];
}

uint8_t BuildState(const ShaderProgram& program) {
    return std::atomic_ref<const uint8_t>(program.buildState).load(std::memory_order_acquire);
}

// Takes in the tasks that have finished (all of them when `wait`).
void CollectFinished(bool wait) {
    std::vector<PendingPostLink>& pending = Pending();
    for (size_t i = 0; i < pending.size();) {
        PendingPostLink& p = pending[i];
        const bool ready = wait ? (p.done.wait(), true)
                                : p.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!ready) {
            ++i;
            continue;
        }
        // A refused task (the pool stopping) leaves a broken promise: the
        // program is whole all the same.
        try {
            p.done.get();
        } catch (const std::future_error&) {
        }
        pending[i] = std::move(pending.back());
        pending.pop_back();
    }
}

bool IsPending(const CachedProgram* record) {
    for (const PendingPostLink& p : Pending())
        if (p.record.Get() == record) return true;
    return false;
}

}  // namespace

void ProgramRequest::SetEffectiveKey(const RenderFeatureSet& features) {
    effective.words[0] = requested.words[0] & features.enabled.words[0];
    effective.words[1] = requested.words[1] & features.enabled.words[1];
}

void ProgramRequest::PreRender(RenderFeatureSet& features, ShaderProgramCache& cache, uint32_t programType,
                               const VertexLayout& family, int32_t row, int32_t variant) {
    (void)row;
    if (!entry || !SameKey(entryKey_, effective)) {
        SharedRef<CachedProgram> found =
            cache.GetOrCreate(programType, &features, effective, family, kPreRenderBuildFlags, variant);
        entry = found;
        entryKey_ = effective;
    }
    CachedProgram& record = *entry;
    ShaderProgram& program = record.program;

    if (BuildState(program) == kProgramLinkRunning) {
        GLint done = GL_FALSE;
        glGetProgramiv(program.programName, GL_COMPLETION_STATUS_KHR, &done);
        if (done == GL_TRUE) {
            // The driver reads of the post-link step (state 4, then 6 or 5).
            program.PollBuild();
            PostedCount().fetch_add(1, std::memory_order_relaxed);
            std::future<void> completion = ThreadPool::Instance().Submit(
                [] {
                    // The post-link step has nothing left that a worker
                    // without a GL context could do; its completion is what
                    // the record waits on.
                },
                "PreRender");
            Pending().push_back(PendingPostLink{entry, std::move(completion)});
        }
    }
    if (!Pending().empty()) CollectFinished(false);
    if (Prepared()) return;
    if ((record.buildFlags & 3) == kBuildInBackground) {
        program.WaitForBuild();
        CollectFinished(true);
    }
    // A failed build is reported once; its draws stay skipped.
    if (BuildState(program) == kProgramFailed) cache.Prepare(entry);
}

bool ProgramRequest::Prepared() const {
    // A record asked for another key is never drawn with, even before the next PreRender.
    return entry && SameKey(entryKey_, effective) && BuildState(entry->program) == kProgramReady &&
           !IsPending(entry.Get());
}

ShaderProgram* ProgramRequest::Program() const {
    return Prepared() ? &entry->program : nullptr;
}

size_t ProgramRequest::PendingPostLinks() {
    return Pending().size();
}

void ProgramRequest::FinishPostLinks() {
    CollectFinished(true);
}

uint32_t ProgramRequest::PostedPostLinks() {
    return PostedCount().load(std::memory_order_relaxed);
}

}  // namespace kel

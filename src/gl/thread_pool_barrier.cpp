// One do-nothing task bound to each pool worker, waited for in worker order.
#include "gl/thread_pool_barrier.h"

#include <future>
#include <memory>

#include "core/containers/vector.h"
#include "core/threads/block_pool_allocator.h"
#include "core/threads/thread_pool.h"
#include "gl/device/gl_device.h"

namespace kel {

namespace {

struct Nothing {
    void operator()() const {}
};
using BarrierTask = PooledPackagedTask<void, Nothing>;

}  // namespace

void DestroyThreadPoolRenderContexts(GlDevice& device) {
    DestroyThreadPoolRenderContexts(device, ThreadPool::Current());
}

void DestroyThreadPoolRenderContexts(GlDevice& device, ThreadPool* pool) {
    device.ReleaseAllGlObjects();
    if (pool == nullptr) return;
    const unsigned workers = pool->WorkerCount();
    Vector<std::future<void>> barriers;
    barriers.Reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        std::shared_ptr<BarrierTask> job =
            std::allocate_shared<BarrierTask>(SharedBlockPoolAllocator<BarrierTask>(), Nothing{});
        barriers.EmplaceBack(job->GetFuture());
        // Flag 0: a worker reaches its own barrier only after every task
        // queued on it before, and no idle worker can take it in its place.
        // Refused while the pool stops, the job's last handle goes with the
        // task and its future reports the broken promise below.
        NamedTask task;
        MakeNamedTask(task, std::move(job), "DestroyThreadPoolRenderContexts", 0);
        pool->QueueWithoutWake(i, std::move(task));
    }
    // One wake-up for the whole batch.
    pool->WakeAll();
    for (std::future<void>& barrier : barriers) barrier.get();
}

}  // namespace kel

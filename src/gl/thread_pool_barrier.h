// The shutdown barrier over the general thread pool: no pool worker has a GL
// context, but the GL side must not go while a worker still runs a task
// posted before the shutdown. Main thread, main context current.
#pragma once

namespace kel {

class GlDevice;
class ThreadPool;

// Releases the GL objects of every registered resource (category order, then
// registration order), then waits until each worker of the program's pool has
// run every task queued on it before the call. Returns at once without a pool.
// A barrier the stopping pool refused leaves as std::future_error.
void DestroyThreadPoolRenderContexts(GlDevice& device);
// The same over `pool`; null means no workers to wait for.
void DestroyThreadPoolRenderContexts(GlDevice& device, ThreadPool* pool);

}  // namespace kel

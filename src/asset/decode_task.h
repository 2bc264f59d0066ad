// Decodes run as tasks of the program's thread pool, for the image decoders
// that work outside the asset workers. The waiter always gets an answer: a
// task the pool drops unrun (it was stopping) answers failed, so nothing
// waits for ever at exit.
#pragma once

#include <functional>
#include <future>

#include "cache/load_status.h"

namespace kel {

class ThreadPool;

// Queues `body` on `pool`. The future answers what the body returned, failed
// when it threw (reported to the error reporter), and failed when the pool
// dropped the task without running it.
std::future<LoadStatus> SubmitDecodeTask(ThreadPool& pool, std::function<LoadStatus()> body,
                                         const char* name = "AssetDecode");

}  // namespace kel

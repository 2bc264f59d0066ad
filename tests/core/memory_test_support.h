// Helper of the memory tests: a way to run a step on a fresh thread, whose pool
// tables start empty.
#pragma once

#include <functional>
#include <thread>

namespace kel::test {

// Runs `step` on a new thread and waits for that thread to end (its pools and
// per-thread values are torn down by then).
inline void RunOnFreshThread(const std::function<void()>& step) {
    std::thread thread(step);
    thread.join();
}

}  // namespace kel::test

// The kernel thread id of the main thread, recorded by a static initialiser
// (static initialisation runs on the thread that later runs main). "On the main
// thread" always means the caller's gettid equals MainThreadId.
#pragma once

#include <cstdint>

namespace kel {

// Written once before main; only read afterwards.
extern int64_t MainThreadId;

// The calling thread's kernel thread id (gettid).
int64_t CurrentThreadId();
bool IsMainThread();

}  // namespace kel

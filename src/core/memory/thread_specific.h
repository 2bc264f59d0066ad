// Values kept once per thread and per key object, each with a cleanup that
// runs when the value is replaced or erased and when its thread ends (for the
// main thread, at program exit). A thread only ever sees its own values.
#pragma once

namespace kel {

using ThreadSpecificCleanup = void (*)(void* value);

// The key: identified by its address, usually a member or a static of the
// code that keeps per-thread values.
struct ThreadSpecificPtr {
    ThreadSpecificCleanup cleanup;
};

// The calling thread's value for the key, or null.
void* GetThreadSpecific(const ThreadSpecificPtr* key);
// Sets, replaces or (value null) erases the calling thread's value. When a
// value stands, `cleanup` (the one passed here) runs on it first, so callers
// never pass the value the key already holds.
void SetThreadSpecific(const ThreadSpecificPtr* key, void* value, ThreadSpecificCleanup cleanup);

class ThreadSpecificTable;
// The thread-exit step of a thread's table: every cleanup in ascending order
// of the key objects' addresses, then the nodes are freed.
void RunThreadSpecificCleanups(ThreadSpecificTable& table);

}  // namespace kel

// Records the main thread's kernel thread id right after the memory manager is
// installed, before the other static initialisers of the foundation.
#include "core/memory/main_thread_id.h"

#include <unistd.h>

namespace kel {

int64_t MainThreadId = 0;

int64_t CurrentThreadId() {
    return static_cast<int64_t>(gettid());
}

bool IsMainThread() {
    return CurrentThreadId() == MainThreadId;
}

namespace {

struct MainThreadIdRecorder {
    MainThreadIdRecorder() { MainThreadId = CurrentThreadId(); }
};
__attribute__((init_priority(102))) MainThreadIdRecorder gMainThreadIdRecorder;

}  // namespace

}  // namespace kel

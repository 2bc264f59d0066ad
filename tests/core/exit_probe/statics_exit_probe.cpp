// A program that prints, line by line, the order in which its exit-time
// destructors run; statics_exit_order_test runs it and reads the lines.
// "no-exit-step" returns from main with the thread pool still running a
// task; "exit-step" first does what the application's exit step does;
// "slots-only" uses no object pool, so the thread pool goes with its slot.
#include <unistd.h>

#include <cstring>
#include <latch>
#include <type_traits>

#include "core/memory/shared_block.h"
#include "core/statics/random_source_file.h"
#include "core/statics/singleton_slots.h"
#include "core/threads/thread_pool.h"

namespace {

// write(2) rather than stdio: the lines must come out in the order the
// destructors run, whatever the stream library does at exit.
void Say(const char* line) {
    size_t length = std::strlen(line);
    if (::write(1, line, length) < 0 || ::write(1, "\n", 1) < 0) _exit(3);
}

struct Recorder {
    const char* name;
    ~Recorder() { Say(name); }
};

// An object whose destructor names it.
struct Named {
    explicit Named(const char* name) : name(name) {}
    ~Named() {
        alive = false;
        Say(name);
    }
    const char* name;
    bool alive = true;
};

using FirstPool = kel::SharedObjectPool<Named, 2, struct FirstPoolTag>;
using SecondPool = kel::SharedObjectPool<Named, 2, struct SecondPoolTag>;

// The gates are waited on by pool tasks while exit runs, some after the
// file's own statics are gone: they must have nothing to destroy.
static_assert(std::is_trivially_destructible_v<std::latch>);

// In "slots-only", opened by the random source's slot: the last exit action
// before the thread pool's own slot.
bool gSlotsOnly = false;
constinit std::latch gSlotGate(1);

struct LoggedRandomSource : kel::RandomSourceFile {
    ~LoggedRandomSource() override {
        Say("random source slot");
        if (gSlotsOnly) gSlotGate.count_down();
    }
};

Recorder gFileA{"file static A"};
// Handles kept by statics registered before any pool exists, so the pools'
// teardowns run before the handles are dropped.
kel::SharedRef<Named> gInFirstPool;
kel::SharedRef<Named> gInSecondPool;
kel::SharedRef<Named> gOnHeap;
Recorder gFileB{"file static B"};

constinit std::latch gGate(1);

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    bool exitStep = std::strcmp(mode, "exit-step") == 0;
    gSlotsOnly = std::strcmp(mode, "slots-only") == 0;
    kel::RandomSourceFileSlot.Set(new LoggedRandomSource());
    kel::RandomSourceFileSlot.Get()->Open("/dev/random");

    static Recorder early{"function static made before the pools"};

    kel::ThreadPool& pool = kel::ThreadPool::Instance();
    if (gSlotsOnly) {
        pool.Submit([] {
            gSlotGate.wait();
            Say("task ran by the thread pool's slot");
        });
        Say("main returns");
        return 0;
    }
    gInFirstPool = kel::MakePooledShared<FirstPool>("cleared from the first pool");
    kel::SharedRef<Named> held = kel::MakePooledShared<FirstPool>("object held by the task");
    // The first pool is full: this one lies on the heap, out of the pool's reach.
    gOnHeap = kel::MakePooledShared<FirstPool>("heap object dropped with its handle");
    gInSecondPool = kel::MakePooledShared<SecondPool>("cleared from the second pool");

    // Held at the gate until exit has begun; then it still needs its object.
    pool.Submit([object = std::move(held)] {
        gGate.wait();
        Say(object->alive ? "task ran with its object" : "task ran after its object was destroyed");
    });

    if (exitStep) {
        gGate.count_down();
        kel::ThreadPool::DestroyInstance();
        kel::RandomSourceFileSlot.Reset();
        Say("exit step done");
    } else {
        // Made last, so destroyed first: exit has begun when the gate opens.
        struct GateOpener {
            ~GateOpener() {
                Say("gate opened");
                gGate.count_down();
            }
        };
        static GateOpener opener;
    }
    Say("main returns");
    return 0;
}

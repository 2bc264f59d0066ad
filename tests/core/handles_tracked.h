// An object kind for the handle tests that counts its constructions and
// destructions, so a test can tell an object was destroyed exactly once and by
// which release. The counters are atomic: objects die on several threads.
#pragma once

#include <atomic>

namespace kel::test {

struct Counters {
    std::atomic<int> constructed{0};
    std::atomic<int> destroyed{0};
};

struct Tracked {
    explicit Tracked(Counters* c, int v = 0) : counters(c), value(v) { counters->constructed.fetch_add(1); }
    virtual ~Tracked() { counters->destroyed.fetch_add(1); }
    Counters* counters;
    int value;
};

}  // namespace kel::test

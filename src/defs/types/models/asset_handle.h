// A caller's hold on an object built asynchronously: the value once it is
// there, and the build still in flight. A caller keeps its handle across
// frames and polls it; a build that ends without the object at its target
// state leaves the handle empty, so the caller's next request builds again.
#pragma once

#include "core/memory/shared_ref.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

// Main thread only, like its callers (interfaces, actors, the scene).
template <typename T>
class AssetHandle {
public:
    // Holds `v` and drops any build in flight.
    void Assign(const SharedRef<T>& v) {
        value = v;
        pending.Reset();
    }

    // True once a value is held and no build is in flight. A cancelled build
    // drops both; a running one answers false; a finished one leaves its
    // object as the value only when it reached its target state.
    bool Poll() {
        if (!pending) return static_cast<bool>(value);
        if (pending->Finished()) {
            if (pending->Succeeded())
                value = pending->BuiltObject();
            else
                value.Reset();
            pending.Reset();
            return static_cast<bool>(value);
        }
        return false;
    }

    // A getter's answer from the handle alone: ready or not yet while it
    // holds a value or a build; false for an empty one (never built, or its
    // build failed), which goes on to build.
    bool AnswerFromHandle(LoadStatus& answer) {
        const bool done = Poll();
        if (Empty()) return false;
        answer = done ? LoadStatus::kReady : LoadStatus::kNotYet;
        return true;
    }

    bool Empty() const { return !value && !pending; }
    void Reset() {
        value.Reset();
        pending.Reset();
    }

    SharedRef<T> value;
    SharedRef<BuildResource<T>> pending;
};

}  // namespace kel

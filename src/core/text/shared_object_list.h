// The list of shared programs a render-thread context keeps: {64-bit key,
// handle} entries under the list's mutex. Its destruction first drops the
// programs no one else holds, in place, then releases the rest.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"

namespace kel {

// The entries are touched by any thread that holds mutex(); the destructor
// runs on the context's own thread once no other thread uses the list.
template <typename Program>
class SharedObjectList {
public:
    struct Entry {
        uint64_t key = 0;
        SharedRef<Program> program;
    };

    SharedObjectList() = default;
    SharedObjectList(const SharedObjectList&) = delete;
    SharedObjectList& operator=(const SharedObjectList&) = delete;

    ~SharedObjectList() {
        {
            // std::mutex::lock throws std::system_error on failure; nothing to add.
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < entries_.Size();) {
                if (entries_[i].program.UseCount() == 1) {
                    entries_.Erase(entries_.begin() + i);  // the walk stays at i
                } else {
                    ++i;
                }
            }
        }
        entries_.Clear();
    }

    std::mutex& Mutex() { return mutex_; }
    // The caller holds Mutex().
    Vector<Entry>& Entries() { return entries_; }

private:
    std::mutex mutex_;
    Vector<Entry> entries_;
};

}  // namespace kel

// The list of shared programs a render-thread context keeps: {64-bit key,
// handle} entries under the list's mutex. Its destruction first drops the
// programs no one else holds, in place, then releases the rest, so an object
// still in use keeps its other owners and just leaves the list.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"

namespace kel {

// `lock` guards `entries`; any thread that holds it may touch them. The
// destructor runs once no other thread uses the list.
template <typename Program>
class SharedObjectList {
public:
    struct Entry {
        uint64_t key = 0;
        SharedRef<Program> handle;
    };

    SharedObjectList() = default;
    SharedObjectList(const SharedObjectList&) = delete;
    SharedObjectList& operator=(const SharedObjectList&) = delete;

    ~SharedObjectList() {
        {
            // std::mutex::lock throws std::system_error on failure; nothing to add.
            std::lock_guard<std::mutex> hold(lock);
            for (size_t i = 0; i < entries.Size();) {
                if (entries[i].handle.UseCount() == 1) {
                    entries.Erase(entries.begin() + i);  // the walk stays at i
                } else {
                    ++i;
                }
            }
        }
        entries.Clear();
    }

    std::mutex lock;
    Vector<Entry> entries;
};

}  // namespace kel

// Per-thread values: an ordered tree by key address in a table the thread makes
// on first use and runs the cleanups of when it ends. Cleanups are user code
// that may set or erase values, so every step looks its node up again after one.
#include "core/memory/thread_specific.h"

#include <cstdint>

#include "core/containers/ordered_map.h"

namespace kel {

namespace {

struct ThreadValue {
    void* value = nullptr;
    ThreadSpecificCleanup cleanup = nullptr;
};

}  // namespace

// Touched only by its own thread.
class ThreadSpecificTable {
public:
    OrderedMap<uintptr_t, ThreadValue> values;
};

namespace {

thread_local ThreadSpecificTable* tTable = nullptr;
thread_local bool tTableClosed = false;

struct ThreadSpecificTeardown {
    bool armed = false;
    ~ThreadSpecificTeardown() {
        ThreadSpecificTable* table = tTable;
        if (!armed || table == nullptr) return;
        RunThreadSpecificCleanups(*table);
        tTable = nullptr;
        tTableClosed = true;
        delete table;
    }
};
thread_local ThreadSpecificTeardown tTeardown;

ThreadSpecificTable* Table() {
    if (tTable == nullptr && !tTableClosed) {
        tTable = new ThreadSpecificTable();
        tTeardown.armed = true;
    }
    return tTable;
}

inline uintptr_t KeyOf(const ThreadSpecificPtr* key) {
    return reinterpret_cast<uintptr_t>(key);
}

}  // namespace

void* GetThreadSpecific(const ThreadSpecificPtr* key) {
    ThreadSpecificTable* table = Table();
    if (table == nullptr) return nullptr;
    auto it = table->values.Find(KeyOf(key));
    return it == table->values.end() ? nullptr : it->value.value;
}

void SetThreadSpecific(const ThreadSpecificPtr* key, void* value, ThreadSpecificCleanup cleanup) {
    ThreadSpecificTable* table = Table();
    if (table == nullptr) {
        // The thread's cleanups have run: nothing would ever clean this value.
        if (value != nullptr && cleanup != nullptr) cleanup(value);
        return;
    }
    auto& values = table->values;
    auto it = values.Find(KeyOf(key));
    if (it == values.end()) {
        if (value != nullptr) values.FindOrInsert(KeyOf(key), ThreadValue{value, cleanup});
        return;
    }
    if (cleanup != nullptr) {
        void* old = it->value.value;
        cleanup(old);
        it = values.Find(KeyOf(key));
        if (it == values.end()) {
            if (value != nullptr) values.FindOrInsert(KeyOf(key), ThreadValue{value, cleanup});
            return;
        }
    }
    if (value != nullptr)
        it->value = ThreadValue{value, cleanup};
    else
        values.Erase(it);
}

void RunThreadSpecificCleanups(ThreadSpecificTable& table) {
    auto& values = table.values;
    // A cleanup may store a value for a smaller key; a few passes catch those,
    // as the thread library does for its own keys.
    for (int pass = 0; pass < 4; ++pass) {
        bool ran = false;
        for (auto it = values.begin(); it != values.end();) {
            uintptr_t key = it->key;
            void* value = it->value.value;
            ThreadSpecificCleanup cleanup = it->value.cleanup;
            if (value == nullptr || cleanup == nullptr) {
                ++it;
                continue;
            }
            it->value.value = nullptr;
            ran = true;
            cleanup(value);
            it = values.UpperBound(key);
        }
        if (!ran) break;
    }
    values.Clear();
}

}  // namespace kel

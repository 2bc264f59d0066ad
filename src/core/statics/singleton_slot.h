// The owning slot of a process-wide singleton: null at load, filled by the
// subsystem that makes the object and usually emptied by that subsystem's
// shut-down. A slot still filled when the process exits deletes its object
// from the exit list, exactly once.
#pragma once

#include <atomic>
#include <cassert>
#include <utility>

namespace kel {

// Threads: the owner fills and empties the slot (in practice on the main
// thread, one writer at a time); any thread may read it in between. The
// object pointer is published with release and read with acquire, so a
// reader that sees it sees the object built.
template <typename T>
class SingletonSlot {
public:
    constexpr SingletonSlot() noexcept = default;
    SingletonSlot(const SingletonSlot&) = delete;
    SingletonSlot& operator=(const SingletonSlot&) = delete;
    // The exit action: deletes an object the shut-down left behind.
    ~SingletonSlot() { Reset(); }

    T* Get() const noexcept { return object_.load(std::memory_order_acquire); }
    bool IsSet() const noexcept { return Get() != nullptr; }

    // Makes the object and stores it; the slot must be empty.
    template <typename... Args>
    T& Emplace(Args&&... args) {
        T* object = new T(std::forward<Args>(args)...);
        Set(object);
        return *object;
    }

    // Takes ownership of `object`, made with new as a U; the slot must be
    // empty. The deleter is fixed here, where U is complete, so the slot can be
    // declared with a type that is only named.
    template <typename U>
    void Set(U* object) noexcept {
        assert(Get() == nullptr);
        destroy_ = [](T* held) noexcept { delete static_cast<U*>(held); };
        object_.store(object, std::memory_order_release);
    }

    // Empties the slot and hands the object to the caller, who destroys it.
    T* Take() noexcept { return object_.exchange(nullptr, std::memory_order_acq_rel); }

    // Empties the slot and deletes what it held. The slot is empty before the
    // destructor runs, so code reached from it finds no object.
    void Reset() noexcept {
        T* object = Take();
        if (object != nullptr) destroy_(object);
    }

private:
    std::atomic<T*> object_{nullptr};
    void (*destroy_)(T*) noexcept = nullptr;
};

}  // namespace kel

// The process-wide memory manager and the thin allocation functions all other
// code calls. Installed before any other static constructor runs and kept until
// after the last exit-time destructor; every request goes to the allocator on
// top of the manager's stack (in practice the default one: small blocks from
// per-thread caches, the rest from the C library).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kel {

// Abstract allocator the manager forwards to. The unnamed queries and hooks of
// the interface are kept with their neutral results; nothing calls them.
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* Allocate(size_t size, uint32_t tag, uint32_t category) = 0;
    virtual void* AllocateAligned(size_t size, uint32_t tag, size_t alignment, uint32_t category) = 0;
    virtual void Free(void* p, uint32_t category) = 0;
    virtual void FreeAligned(void* p, uint32_t category) = 0;
    virtual uint64_t QueryA() { return 0; }
    virtual uint64_t QueryB() { return 0; }
    virtual void HookA() {}
    // Called at teardown before a pushed allocator is taken off the stack.
    virtual void BeforeRemove() {}
    // Asked at teardown; when true, ExitAction runs.
    virtual bool ExitQuery() { return false; }
    virtual void ExitAction() {}
    virtual uint64_t QueryC() { return 0; }
    virtual void HookB() {}
    virtual void HookC() {}
    virtual uint64_t QueryD() { return 0; }
    virtual void HookD() {}
    virtual void HookE() {}
    virtual void HookF() {}
    virtual void HookG() {}
    // Fills up to `depth` words with return addresses of the calling thread.
    virtual void CaptureCallStack(uint64_t* buffer, uint32_t skip);

    uint8_t captureFlag = 0;
    uint32_t callStackDepth = 0;
};

// Serves blocks of up to 1 KiB with an alignment of at most 16 from the
// small-block heap, everything else from malloc, memalign and free. Its frees
// take blocks of either kind.
class DefaultAllocator final : public Allocator {
public:
    DefaultAllocator();
    void* Allocate(size_t size, uint32_t tag, uint32_t category) override;
    void* AllocateAligned(size_t size, uint32_t tag, size_t alignment, uint32_t category) override;
    void Free(void* p, uint32_t category) override;
    void FreeAligned(void* p, uint32_t category) override;
};

// A small stack with inline room for 16 entries that grows on the C heap; its
// default counts as the top while it is empty. The end pointer is atomic so
// that a push (before other threads start, or in a test) is seen whole by
// readers on other threads.
template <typename T>
class ManagerStack {
public:
    explicit ManagerStack(T defaultValue)
        : begin_(inline_), end_(begin_), capEnd_(begin_ + 16), default_(defaultValue) {}
    ~ManagerStack();
    ManagerStack(const ManagerStack&) = delete;
    ManagerStack& operator=(const ManagerStack&) = delete;

    T Top() const {
        T* end = end_.load(std::memory_order_acquire);
        return end == begin_ ? default_ : end[-1];
    }
    bool Empty() const { return end_.load(std::memory_order_acquire) == begin_; }
    void Push(T value);
    void Pop() {
        T* end = end_.load(std::memory_order_relaxed);
        if (end != begin_) end_.store(end - 1, std::memory_order_release);
    }

private:
    T* begin_;
    std::atomic<T*> end_;
    T* capEnd_;
    T inline_[16];
    T default_;
};

// The stacks are written only before other threads start (nothing in the
// program pushes); afterwards every thread reads their tops without a lock.
class MemoryManager {
public:
    MemoryManager(Allocator* defaultAllocator);

    void* AllocateAligned(size_t size, size_t alignment);
    void Free(void* p);

    Allocator* TopAllocator() const { return allocators_.Top(); }
    uint32_t TopTag() const { return tags_.Top(); }
    uint32_t TopCategory() const { return categories_.Top(); }

    // Pushed allocators are owned by the manager from then on.
    void PushAllocator(Allocator* allocator);
    void PopAllocator();
    bool AllocatorStackEmpty() const { return allocators_.Empty(); }

private:
    ManagerStack<uint32_t> tags_;
    ManagerStack<uint64_t> alignments_;
    ManagerStack<Allocator*> allocators_;
    ManagerStack<uint32_t> categories_;
};

// Null before installation and after teardown.
extern MemoryManager* gMemoryManager;
extern DefaultAllocator* gDefaultAllocator;

void InstallMemoryManager();
// Registered with atexit before any other exit action, so it runs last.
void UninstallMemoryManager();

void* MemAlloc(size_t size);
void* MemAllocAlign8(size_t size);
void* MemAllocAligned(size_t size, size_t alignment);
void* MemAllocForward(size_t size);
void MemFree(void* p);
// Frees a block as the default allocator does, whichever allocator served it
// (a small block or the C library's): for a pushed allocator handed a block
// that was allocated before it went on top.
void ReleaseToDefaultAllocator(void* p);

// The top allocator's plain (unaligned) pair, for block pools that take their
// heap blocks in unaligned mode; malloc and free for the default allocator.
void* HeapAllocPlain(size_t size);
void HeapFreePlain(void* p);

template <typename T>
ManagerStack<T>::~ManagerStack() {
    if (begin_ != inline_) __builtin_free(begin_);
}

template <typename T>
void ManagerStack<T>::Push(T value) {
    T* end = end_.load(std::memory_order_relaxed);
    if (end == capEnd_) {
        size_t count = static_cast<size_t>(end - begin_);
        size_t capacity = count * 2;
        T* grown = static_cast<T*>(__builtin_malloc(capacity * sizeof(T)));
        if (grown == nullptr) throw std::bad_alloc();
        for (size_t i = 0; i < count; ++i) grown[i] = begin_[i];
        if (begin_ != inline_) __builtin_free(begin_);
        begin_ = grown;
        end = grown + count;
        capEnd_ = grown + capacity;
    }
    *end = value;
    end_.store(end + 1, std::memory_order_release);
}

}  // namespace kel

// Memory manager installation, teardown and the allocation functions. The
// manager keeps no per-block header: a block's owner is told by its address
// (the small-block range, else the C library), so blocks can cross
// installation and teardown.
#include "core/memory/memory_manager.h"

#include <execinfo.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/memory/small_block_heap.h"

namespace kel {

MemoryManager* gMemoryManager = nullptr;
DefaultAllocator* gDefaultAllocator = nullptr;

void Allocator::CaptureCallStack(uint64_t* buffer, uint32_t skip) {
    if (buffer == nullptr) return;
    if (!captureFlag) {
        for (uint32_t i = 0; i < callStackDepth; ++i) buffer[i] = 0;
        return;
    }
    void* frames[128];
    int wanted = static_cast<int>(callStackDepth + skip + 1);
    if (wanted > 128) wanted = 128;
    int got = backtrace(frames, wanted);
    uint32_t out = 0;
    for (int i = static_cast<int>(skip) + 1; i < got && out < callStackDepth; ++i)
        buffer[out++] = reinterpret_cast<uint64_t>(frames[i]);
    while (out < callStackDepth) buffer[out++] = 0;
}

DefaultAllocator::DefaultAllocator() {
    captureFlag = 1;
    callStackDepth = 24;
}

namespace {

// The default allocator's one body: malloc already aligns to 16, which spares
// memalign's extra steps.
inline void* DefaultAllocate(size_t size, size_t alignment) {
    if (alignment <= 16) {
        if (void* p = SmallBlockHeap::Allocate(size)) return p;
        return malloc(size);
    }
    return memalign(alignment, size);
}

inline void DefaultFree(void* p) {
    if (SmallBlockHeap::Holds(p))
        SmallBlockHeap::Free(p);
    else
        free(p);
}

}  // namespace

void* DefaultAllocator::Allocate(size_t size, uint32_t, uint32_t) {
    return malloc(size);
}

void* DefaultAllocator::AllocateAligned(size_t size, uint32_t, size_t alignment, uint32_t) {
    return DefaultAllocate(size, alignment);
}

void DefaultAllocator::Free(void* p, uint32_t) {
    DefaultFree(p);
}

void DefaultAllocator::FreeAligned(void* p, uint32_t) {
    DefaultFree(p);
}

MemoryManager::MemoryManager(Allocator* defaultAllocator)
    : tags_(1), alignments_(16), allocators_(defaultAllocator), categories_(0) {}

void MemoryManager::PushAllocator(Allocator* allocator) {
    allocators_.Push(allocator);
    SmallBlockHeap::SetServing(allocator == gDefaultAllocator);
}

void MemoryManager::PopAllocator() {
    allocators_.Pop();
    SmallBlockHeap::SetServing(allocators_.Top() == gDefaultAllocator);
}

void* MemoryManager::AllocateAligned(size_t size, size_t alignment) {
    Allocator* allocator = allocators_.Top();
    // The default allocator is known: skip the virtual call.
    if (allocator == gDefaultAllocator) return DefaultAllocate(size, alignment);
    return allocator->AllocateAligned(size, tags_.Top(), alignment, categories_.Top());
}

void MemoryManager::Free(void* p) {
    Allocator* allocator = allocators_.Top();
    if (allocator == gDefaultAllocator) {
        DefaultFree(p);
        return;
    }
    allocator->FreeAligned(p, categories_.Top());
}

void InstallMemoryManager() {
    if (gMemoryManager != nullptr) return;
    // Both objects come from the C heap directly: the manager cannot serve
    // itself, and the teardown frees them with free().
    void* allocatorMemory = malloc(sizeof(DefaultAllocator));
    void* managerMemory = malloc(sizeof(MemoryManager));
    if (allocatorMemory == nullptr || managerMemory == nullptr) abort();
    gDefaultAllocator = new (allocatorMemory) DefaultAllocator();
    gMemoryManager = new (managerMemory) MemoryManager(gDefaultAllocator);
    SmallBlockHeap::Reserve();
    SmallBlockHeap::SetServing(true);
    atexit(UninstallMemoryManager);
}

void UninstallMemoryManager() {
    MemoryManager* manager = gMemoryManager;
    if (manager == nullptr) return;
    // From here on requests go to the C library; small blocks still out come
    // back to their caches.
    SmallBlockHeap::SetServing(false);
    Allocator* top = manager->TopAllocator();
    if (top->ExitQuery()) top->ExitAction();
    if (top != gDefaultAllocator) {
        top->BeforeRemove();
        manager->PopAllocator();
        delete top;
    }
    DefaultAllocator* allocator = gDefaultAllocator;
    gMemoryManager = nullptr;
    gDefaultAllocator = nullptr;
    allocator->~DefaultAllocator();
    manager->~MemoryManager();
    free(allocator);
    free(manager);
}

namespace {

inline void* AllocateThrough(size_t size, size_t alignment) {
    // A zero-byte request still gets a distinct, freeable block.
    if (size == 0) size = 1;
    MemoryManager* manager = gMemoryManager;
    if (manager == nullptr) return memalign(alignment, size);
    return manager->AllocateAligned(size, alignment);
}

}  // namespace

// The small-block heap serves only while the default allocator is on top, so
// asking it first keeps every other request on its documented way.
void* MemAlloc(size_t size) {
    if (void* p = SmallBlockHeap::Allocate(size)) return p;
    return AllocateThrough(size, 16);
}

void* MemAllocAlign8(size_t size) {
    if (void* p = SmallBlockHeap::Allocate(size)) return p;
    return AllocateThrough(size, 8);
}

void* MemAllocAligned(size_t size, size_t alignment) {
    if (alignment <= 16) {
        if (void* p = SmallBlockHeap::Allocate(size)) return p;
    }
    // memalign wants a power of two no smaller than a pointer.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    return AllocateThrough(size, alignment);
}

void* MemAllocForward(size_t size) {
    return MemAlloc(size);
}

void MemFree(void* p) {
    if (SmallBlockHeap::TryFree(p)) return;
    if (p == nullptr) return;
    MemoryManager* manager = gMemoryManager;
    if (manager == nullptr) {
        DefaultFree(p);
        return;
    }
    manager->Free(p);
}

void ReleaseToDefaultAllocator(void* p) {
    if (p != nullptr) DefaultFree(p);
}

void* HeapAllocPlain(size_t size) {
    if (size == 0) size = 1;
    MemoryManager* manager = gMemoryManager;
    if (manager == nullptr) return malloc(size);
    Allocator* allocator = manager->TopAllocator();
    if (allocator == gDefaultAllocator) return malloc(size);
    return allocator->Allocate(size, manager->TopTag(), manager->TopCategory());
}

void HeapFreePlain(void* p) {
    if (p == nullptr) return;
    MemoryManager* manager = gMemoryManager;
    Allocator* allocator = manager == nullptr ? nullptr : manager->TopAllocator();
    if (allocator == nullptr || allocator == gDefaultAllocator) {
        DefaultFree(p);
        return;
    }
    allocator->Free(p, manager->TopCategory());
}

}  // namespace kel

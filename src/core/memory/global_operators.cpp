// Every form of the global allocation operators, routed through the memory
// manager. All forms are replaced: a form left to the run-time (sized delete,
// say) would reach a different allocator than the one that served the block.
#include <cstddef>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/memory/small_block_heap.h"

namespace {

// Runs before every default-priority static constructor of the program.
struct MemoryManagerInstaller {
    MemoryManagerInstaller() { kel::InstallMemoryManager(); }
};
__attribute__((init_priority(101))) MemoryManagerInstaller gInstaller;

// Never returns null: like any operator new it asks the new-handler for room
// and throws when there is none.
inline void* NewOrThrow(std::size_t size, std::size_t alignment) {
    // The common request, a small block of the thread's cache, skips the
    // calls of the manager's functions.
    if (alignment <= 16) {
        if (void* p = kel::SmallBlockHeap::Allocate(size)) return p;
    }
    for (;;) {
        void* p = alignment <= 16 ? kel::MemAlloc(size) : kel::MemAllocAligned(size, alignment);
        if (p != nullptr) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

inline void Delete(void* p) {
    if (!kel::SmallBlockHeap::TryFree(p)) kel::MemFree(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return NewOrThrow(size, 16);
}
void* operator new[](std::size_t size) {
    return NewOrThrow(size, 16);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return kel::MemAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return kel::MemAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t al) {
    return NewOrThrow(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return NewOrThrow(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return kel::MemAllocAligned(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return kel::MemAllocAligned(size, static_cast<std::size_t>(al));
}

void operator delete(void* p) noexcept {
    Delete(p);
}
void operator delete[](void* p) noexcept {
    Delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Delete(p);
}

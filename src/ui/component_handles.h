// The interface keeps its components and groups in std::shared_ptr, the script
// engine in the program's SharedRef. These wrap one in the other: the SharedRef
// made here holds the std::shared_ptr until its last handle goes, so both
// owners keep the object alive, and the std::shared_ptr can be had back.
#pragma once

#include <memory>

#include "core/memory/control_block.h"
#include "core/memory/memory_manager.h"
#include "core/memory/shared_ref.h"

namespace kel {

template <typename T>
class StdHandleControlBlock final : public ControlBlock {
public:
    explicit StdHandleControlBlock(std::shared_ptr<T> held) noexcept : held_(std::move(held)) {}
    void Dispose() noexcept override { held_.reset(); }
    void Destroy() noexcept override {
        this->~StdHandleControlBlock();
        MemFree(this);
    }
    const std::shared_ptr<T>& Held() const { return held_; }

private:
    std::shared_ptr<T> held_;
};

// A SharedRef that shares ownership of `object`; empty for an empty one.
template <typename T>
SharedRef<T> ToSharedRef(const std::shared_ptr<T>& object) {
    if (!object) return SharedRef<T>();
    void* storage = MemAlloc(sizeof(StdHandleControlBlock<T>));
    auto* block = new (storage) StdHandleControlBlock<T>(object);
    return SharedRef<T>::Adopt(block, object.get());
}

// The std::shared_ptr behind a handle made by ToSharedRef; empty otherwise.
template <typename T>
std::shared_ptr<T> FromSharedRef(const SharedRef<T>& handle) {
    auto* block = dynamic_cast<StdHandleControlBlock<T>*>(handle.Block());
    return block != nullptr ? block->Held() : std::shared_ptr<T>();
}

}  // namespace kel

// The back-end of a definition type's kind, for its definition class T; the
// type list owns what this returns. Kind 0 (the type is not created) and an
// unknown kind give null.
#pragma once

#include <cstdint>
#include <memory>

#include "defs/registry/backends/array_backend.h"
#include "defs/registry/backends/lru_backend.h"
#include "defs/registry/backends/paged_backend.h"

namespace kel {

template <typename T>
std::unique_ptr<DefinitionBackend> MakeDefinitionBackend(BackendKind kind, DefinitionOwner* owner,
                                                         DefinitionArchive* archive, uint32_t lruCapacity,
                                                         int32_t ticksPerSecond = 50) {
    switch (kind) {
        case BackendKind::kLru:
            return std::make_unique<LruBackend<T>>(owner, archive, lruCapacity, ticksPerSecond);
        case BackendKind::kPaged:
            return std::make_unique<PagedBackend<T>>(owner, archive);
        case BackendKind::kArray:
            return std::make_unique<ArrayBackend<T>>(owner, archive, ticksPerSecond);
        default:
            return nullptr;
    }
}

}  // namespace kel

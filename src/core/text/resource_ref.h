// ResourceRef, a reference to an element of a loaded resource: which resource
// (its 64-bit key), the object holding it and the element's index.
#pragma once

#include <cstdint>

namespace kel {

struct ResourceRef {
    uint64_t key = UINT64_MAX;    // -1: no resource
    void* object = nullptr;       // not owned
    uint32_t index = UINT32_MAX;  // -1: no element

    // Usable only with all three set: a key and index without the object is
    // a reference whose object has gone.
    static bool IsValid(const ResourceRef& ref) {
        return ref.object != nullptr && ref.index != UINT32_MAX && ref.key != UINT64_MAX;
    }
};

}  // namespace kel

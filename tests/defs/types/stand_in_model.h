// The model library sits above the definition tests, so the model caches
// are tried with stand-in handles: a handle sharing another object's count,
// which the caches hold and drop without ever looking inside.
#pragma once

#include "core/memory/shared_block.h"

namespace kel {
class Model;
}

namespace kel::types_test {

inline SharedRef<Model> StandInModel() {
    SharedRef<int> object = MakeShared<int>(0);
    ControlBlock* block = object.Block();
    if (block == nullptr) return {};
    block->AddRef();
    return SharedRef<Model>::Adopt(block, reinterpret_cast<Model*>(object.Get()));
}

}  // namespace kel::types_test

// The resource base: cancellation and the order its references go.
#include "asset/asset_resource.h"

namespace kel {

AssetResource::~AssetResource() {
    // The final value is made from the result, the result from the input.
    finalValue_.Reset();
    result_.Reset();
    input_.Reset();
}

void AssetResource::Cancel() {
    cancelled_.store(1, std::memory_order_release);
}

}  // namespace kel

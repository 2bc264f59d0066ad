// The decode job base: its references go result first, then input.
#include "asset/asset_job.h"

namespace kel {

AssetJob::~AssetJob() {
    // The result may hold parts of the input; it goes first.
    result_.Reset();
    input_.Reset();
}

}  // namespace kel

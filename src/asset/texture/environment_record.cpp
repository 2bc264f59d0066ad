// Default contents of the renderer's environment records.
#include "asset/texture/environment_record.h"

namespace kel {

void EnvironmentRecord::InitArray(EnvironmentRecord* records, size_t count, const void* shared) {
    for (size_t i = 0; i < count; ++i) {
        records[i] = EnvironmentRecord();
        records[i].shared = shared;
    }
}

}  // namespace kel

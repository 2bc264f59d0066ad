// The model file reader's errors.
#include "model/decode/model_file_reader.h"

#include "core/diag/kel_exception.h"

namespace kel {

void ModelFileReader::Require(uint64_t count, uint64_t elementSize, const char* what) const {
    // count and elementSize come from 16-bit fields times small sizes, so the
    // product cannot overflow; the check still divides to be safe.
    const uint64_t left = Remaining();
    if (elementSize != 0 && count > left / elementSize)
        KEL_THROW("model %d: %s (%llu x %llu bytes) runs past the end at offset %llu, %llu bytes left",
                  modelId_, what, static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(elementSize), static_cast<unsigned long long>(position_),
                  static_cast<unsigned long long>(left));
}

void ModelFileReader::Fail(const char* what) const {
    KEL_THROW("model %d: %s at offset %llu", modelId_, what, static_cast<unsigned long long>(position_));
}

}  // namespace kel

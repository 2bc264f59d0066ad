// Not built yet: the finishing steps of a ready model's copy. The build code
// of the model library makes shader keys and GPU buffers; until it is here,
// a copy of a ready model gets neither, and is drawn by nothing.
#include "model/model.h"

namespace kel {

void Model::BuildShaderKeys() {}

void Model::CreateGpuBuffers() {}

}  // namespace kel

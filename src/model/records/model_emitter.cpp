// Emitter shapes: making, cloning and moving them.
#include "model/records/model_emitter.h"

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"

namespace kel {

// Makes emitter shapes in pool slots, storing a triangle and a single point alike as three points,
// so both kinds share one constructor and one way of cloning.
ModelEmitter::ModelEmitter(int32_t kind_, uint16_t id, const EmitterPoint points_[3])
    : kind(kind_), emitterId(id) {
    for (int i = 0; i < 3; ++i) points[i] = points_[i];
}

SharedRef<ModelEmitter> ModelEmitter::CreateTriangle(uint16_t id, const EmitterPoint points[3]) {
    return MakePooledShared<ModelEmitterPool>(kTriangle, id, points);
}

SharedRef<ModelEmitter> ModelEmitter::CreatePoint(uint16_t id, const EmitterPoint& point) {
    const EmitterPoint three[3] = {point, point, point};
    return MakePooledShared<ModelEmitterPool>(kPoint, id, three);
}

SharedRef<ModelEmitter> ModelEmitter::Clone() const {
    SharedRef<ModelEmitter> made = MakePooledShared<ModelEmitterPool>(kind, emitterId, points);
    // The constructor takes no `modelId`, so without this the clone would keep the default 0. An
    // empty handle is returned as it is.
    if (made) made->modelId = modelId;
    return made;
}

}  // namespace kel

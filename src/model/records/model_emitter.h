// A particle emitter shape of a model: a triangle or a single point. Shared
// by the model and its copies; pooled together with its control block.
#pragma once

#include <cstdint>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "model/records/vertex_transformable.h"

namespace kel {

struct EmitterPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int16_t label = 0;
};

// Touched by one thread at a time: the one building or editing its model.
class ModelEmitter : public VertexTransformable {
public:
    static constexpr int32_t kPoint = 0;
    static constexpr int32_t kTriangle = 1;

    ModelEmitter() = default;
    ModelEmitter(int32_t kind, uint16_t id, const EmitterPoint points[3]);
    virtual ~ModelEmitter() = default;

    // A triangle emitter of three points.
    static SharedRef<ModelEmitter> CreateTriangle(uint16_t id, const EmitterPoint points[3]);
    // A point emitter: its one point and label three times.
    static SharedRef<ModelEmitter> CreatePoint(uint16_t id, const EmitterPoint& point);
    // A new emitter equal to this one, from the pool or the heap.
    SharedRef<ModelEmitter> Clone() const;

    void ApplyMatrix(const Matrix4& matrix) override;
    void Translate(float x, float y, float z) override;
    void Rotate(const Quaternion& rotation, bool normals) override;
    void RotateQuarterTurns(uint8_t turns, bool normals) override;

    bool IsTriangle() const { return kind == kTriangle; }

    int32_t kind = kPoint;
    uint16_t emitterId = 0;
    EmitterPoint points[3];
    uint64_t modelId = 0;  // the scenery job's placement code
};

struct ModelEmitterPoolTag {};
using ModelEmitterPool = SharedObjectPool<ModelEmitter, 768, ModelEmitterPoolTag>;

}  // namespace kel

// A frame base: the transforms a model's animations drive, each with its type
// and the labels (bone or vertex-group numbers) it moves, and an optional
// skeleton of bone records per bone set. Read-only once decoded and shared by
// every frame and curve set stored against it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"
#include "defs/types/anim/animation_codec.h"

namespace kel {

class ByteBuffer;

// The type byte of a transform. Any byte is accepted; values above 10 act nowhere.
enum TransformType : uint8_t {
    kTransformOrigin = 0,
    kTransformTranslate = 1,
    kTransformRotate = 2,
    kTransformScale = 3,
    kTransformAlpha = 5,
    kTransformRotateAlias = 6,  // stored as Rotate
    kTransformColour = 7,
    kTransformTextureTranslate = 8,
    kTransformTextureRotate = 9,
    kTransformTextureScale = 10,
};

// One bone of a bone set. Row-vector matrices: translation in row 3.
struct alignas(16) BoneRecord {
    Matrix4 matrix = Matrix4::Identity;
    Matrix4 matrixInverse = Matrix4::Identity;
    Matrix4 world = Matrix4::Identity;
    Matrix4 worldInverse = Matrix4::Identity;
    float extra[3] = {0, 0, 0};  // the file's c, b, a; nothing reads them
    const BoneRecord* parent = nullptr;
    int32_t parentIndex = -1;
};

class FrameBase final : public AnimationBase {
public:
    uint32_t TargetCount() const override { return transformCount; }

    // Fills `base` from a whole frame base file; throws KelException on a
    // damaged file (the base is then left undecoded).
    static void Decode(FrameBase& base, int32_t id, ByteBuffer& file);

    bool decoded = false;
    int32_t id = -1;
    uint32_t transformCount = 0;
    std::vector<uint8_t> types;
    std::vector<std::vector<uint16_t>> labels;
    std::vector<std::vector<BoneRecord>> boneSets;
    // Entry k: the bone the k-th Origin transform stands for.
    std::vector<uint32_t> originBones;
    uint32_t highestLabel = 0;
};

}  // namespace kel

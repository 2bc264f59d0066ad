// A pose: one bone matrix per bone plus two value channels per label
// (colour shifts with alpha, and a texture transform). The three arrays share
// one 16-byte aligned block from the program's allocator, each padded to 16
// bytes, so a draw uploads them without gathering.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

class Model;

// A 3x4 affine transform stored by columns: X, Y and Z axes, then the
// translation. A point p maps to X*p.x + Y*p.y + Z*p.z + T.
struct BoneMatrix {
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    static BoneMatrix Identity() { return BoneMatrix{}; }
    bool operator==(const BoneMatrix&) const = default;
};

// Largest bone or label index plus one that the shared default tables serve.
constexpr size_t kPoseDefaultEntries = 400;
constexpr size_t kPoseColourStride = 4;   // three shifts and an alpha
constexpr size_t kPoseTextureStride = 8;  // u, v offset, u, v scale, rotation, three spare

// Owner of its block: copying copies the block, moving takes it.
class Pose {
public:
    Pose() = default;
    ~Pose();
    Pose(const Pose& other);
    Pose& operator=(const Pose& other);
    Pose(Pose&& other) noexcept;
    Pose& operator=(Pose&& other) noexcept;

    // Grows the block when any count is short; then every matrix is
    // identity and every channel value is the default tables' (no colour
    // shift, no fade, the identity texture transform).
    void Reserve(uint64_t bones, uint64_t colourValues, uint64_t textureValues);
    // Frees the block; every count becomes 0.
    void Release();
    // Sized for the bones `part` names, which end at `end` in the whole
    // model's numbering: each matrix is the source's at that place, identity
    // where the source has none. Answers the part's pose flag: 1 when the
    // part has bones. (Model part poses, model/anim/pose_set.cpp.)
    uint8_t InitForPart(const Model* part, uint32_t end, const Pose* source);

    uint64_t boneCount = 0;
    BoneMatrix* matrices = nullptr;
    uint64_t colourCount = 0;  // floats, 4 per label
    float* colourValues = nullptr;
    uint64_t textureCount = 0;  // floats, 8 per label
    float* textureValues = nullptr;

private:
    void* block_ = nullptr;
    void Allocate(uint64_t bones, uint64_t colourValues, uint64_t textureValues);
};

// The shared defaults, built once on first use: 400 identity matrices, 400
// colour entries (0, 0, 0, 0) and 400 texture entries (0, 0, 1, 1, 0, 0, 0, 0).
const BoneMatrix* DefaultPoseMatrices();
const float* DefaultPoseColours();
const float* DefaultPoseTextures();

}  // namespace kel

// Pose blocks and the shared default tables.
#include "model/anim/pose.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/memory/memory_manager.h"

namespace kel {
namespace {

// Gives a pose its storage: one aligned block cut into matrices, colour values and texture values,
// with counts that say how far each array may be read. Allocation, release, copying and moving all
// keep pointers, counts and block in step. Reserve adds the default contents, while a copy fills a
// fresh block from its source. The default tables are one object that the accessors at the end
// share.
size_t PadTo16(size_t bytes) {
    return (bytes + 15) & ~size_t{15};
}

struct PoseDefaults {
    BoneMatrix matrices[kPoseDefaultEntries];
    float colours[kPoseDefaultEntries * kPoseColourStride] = {};
    float textures[kPoseDefaultEntries * kPoseTextureStride] = {};

    PoseDefaults() {
        for (size_t i = 0; i < kPoseDefaultEntries; ++i) {
            // Entry 2, for example, starts at float 16, so its two scales are floats 18 and 19.
            // The rest stays zero, and the matrices are identity through BoneMatrix's own
            // initialiser.
            float* t = textures + i * kPoseTextureStride;
            t[2] = 1.0f;
            t[3] = 1.0f;
        }
    }
};

const PoseDefaults& Defaults() {
    // A function-local static is built once even when several threads arrive together, and the
    // pointers handed out stay valid until the program ends.
    static const PoseDefaults defaults;
    return defaults;
}

}  // namespace

Pose::~Pose() {
    Release();
}

// The member initialisers run first, so the assignment finds null pointers and zero counts to
// release.
Pose::Pose(const Pose& other) {
    *this = other;
}

Pose& Pose::operator=(const Pose& other) {
    // Without this test Release would free the block that is about to be copied.
    if (this == &other) return *this;
    Release();
    if (!other.block_) return *this;
    Allocate(other.boneCount, other.colourCount, other.textureCount);
    std::memcpy(matrices, other.matrices, boneCount * sizeof(BoneMatrix));
    std::memcpy(colourValues, other.colourValues, colourCount * sizeof(float));
    std::memcpy(textureValues, other.textureValues, textureCount * sizeof(float));
    return *this;
}

Pose::Pose(Pose&& other) noexcept {
    *this = std::move(other);
}

Pose& Pose::operator=(Pose&& other) noexcept {
    if (this == &other) return *this;
    Release();
    boneCount = std::exchange(other.boneCount, 0);
    matrices = std::exchange(other.matrices, nullptr);
    colourCount = std::exchange(other.colourCount, 0);
    colourValues = std::exchange(other.colourValues, nullptr);
    textureCount = std::exchange(other.textureCount, 0);
    textureValues = std::exchange(other.textureValues, nullptr);
    block_ = std::exchange(other.block_, nullptr);
    return *this;
}

void Pose::Reserve(uint64_t bones, uint64_t colours, uint64_t texturesWanted) {
    // A pose that is large enough keeps both its contents and its counts. Otherwise the requested
    // sizes replace the old ones: 10 bones and 8 colour floats asked for 4 bones and 12 floats end
    // with 4 bones.
    if (bones <= boneCount && colours <= colourCount && texturesWanted <= textureCount) return;
    Release();
    Allocate(bones, colours, texturesWanted);
    // A mesh with no animation draws these as they stand: a fresh block's
    // bytes as label colours would shift and fade it.
    for (uint64_t i = 0; i < boneCount; ++i) matrices[i] = BoneMatrix::Identity();
    std::fill_n(colourValues, colourCount, 0.0f);
    for (uint64_t i = 0; i < textureCount; ++i)
        textureValues[i] = DefaultPoseTextures()[i % kPoseTextureStride];
}

void Pose::Release() {
    MemFree(block_);
    block_ = nullptr;
    matrices = nullptr;
    colourValues = nullptr;
    textureValues = nullptr;
    boneCount = colourCount = textureCount = 0;
}

// Overwrites block_ without freeing it, so callers release first. Three bones and one label take
// 144 + 16 + 32 bytes, which puts colours at byte 144 and textures at 160.
void Pose::Allocate(uint64_t bones, uint64_t colours, uint64_t texturesWanted) {
    const size_t matrixBytes = PadTo16(bones * sizeof(BoneMatrix));
    const size_t colourBytes = PadTo16(colours * sizeof(float));
    const size_t textureBytes = PadTo16(texturesWanted * sizeof(float));
    const size_t total = matrixBytes + colourBytes + textureBytes;
    // Even an empty request gets a block, because copying takes a null block_ to mean that there
    // is nothing to copy.
    auto* bytes = static_cast<uint8_t*>(MemAllocAligned(total == 0 ? 16 : total, 16));
    block_ = bytes;
    matrices = reinterpret_cast<BoneMatrix*>(bytes);
    colourValues = reinterpret_cast<float*>(bytes + matrixBytes);
    textureValues = reinterpret_cast<float*>(bytes + matrixBytes + colourBytes);
    boneCount = bones;
    colourCount = colours;
    textureCount = texturesWanted;
}

const BoneMatrix* DefaultPoseMatrices() {
    return Defaults().matrices;
}
const float* DefaultPoseColours() {
    return Defaults().colours;
}
const float* DefaultPoseTextures() {
    return Defaults().textures;
}

}  // namespace kel

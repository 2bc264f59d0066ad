// Animation files of a game-data set: frame bases (archive 1), the frames of
// frame sets (archive 48, one file per keyframe) and skeletal animations of
// keyframe curves (archive 56), from a readable text of bones and key frames
// (<source>/anims/*.txt, described at the top of animation_encoders.cpp).
// Every number is big-endian, with compact numbers where the files use them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

inline constexpr uint32_t kFrameBaseArchive = 1;
inline constexpr uint32_t kFrameSetArchive = 48;
inline constexpr uint32_t kSkeletalArchive = 56;

// Transform types of a frame base.
inline constexpr uint8_t kOrigin = 0, kTranslate = 1, kRotate = 2, kScale = 3, kAlpha = 5, kColour = 7,
                         kTextureTranslate = 8, kTextureRotate = 9, kTextureScale = 10;

// One smart unsigned (0..32767) and one smart signed (-16384..16383) value.
void PutSmartUnsigned(kx9peer::Bytes& out, int64_t value);
void PutSmartSigned(kx9peer::Bytes& out, int64_t value);

struct FrameBaseTransform {
    uint8_t type = kOrigin;
    std::array<uint8_t, 3> unread{0, 0, 0};  // the three bytes per transform a reader skips
    std::vector<uint16_t> labels;
};

// 16 matrix floats row by row (translation in the fourth row), then the three
// extra values, per bone set.
using BoneRecord = std::array<float, 19>;

struct FrameBaseBone {
    int16_t parent = -1;
    std::vector<BoneRecord> sets;  // one per bone set
};

struct FrameBaseSource {
    std::vector<FrameBaseTransform> transforms;
    uint8_t setCount = 0;
    std::vector<FrameBaseBone> bones;
    std::vector<uint16_t> originBones;
};
kx9peer::Bytes EncodeFrameBase(const FrameBaseSource& base);

// One entry of a frame as the file holds it: the components present (bits 0
// to 2 for x, y, z), the two interpolation flags, and the stored integers.
// `second` is a Rotate component's cosine, or a Colour component's unused
// second value in frames of version 2 and up.
struct FrameEntryValues {
    uint16_t transform = 0;
    uint8_t components = 0;
    uint8_t interpolation = 0;
    std::array<int32_t, 3> value{0, 0, 0};
    std::array<int32_t, 3> second{0, 0, 0};
};

struct AnimationFrameSource {
    uint8_t version = 1;
    uint16_t baseId = 0;
    std::vector<FrameEntryValues> entries;  // in transform order, one per transform at most
};
// The frame's flag bytes follow the base's transform count and its types.
kx9peer::Bytes EncodeAnimationFrame(const AnimationFrameSource& frame, const FrameBaseSource& base);

inline constexpr float kNoTangent = std::numeric_limits<float>::max();

struct CurveKey {
    int16_t time = 0;
    float value = 0;
    float inX = kNoTangent, inY = kNoTangent, outX = kNoTangent, outY = kNoTangent;
};

struct AnimationCurveSource {
    uint8_t mode = 0;
    uint8_t preInfinity = 0;
    uint8_t postInfinity = 0;
    bool weighted = false;
    std::vector<CurveKey> keys;
};
void PutAnimationCurve(kx9peer::Bytes& out, const AnimationCurveSource& curve);

struct SkeletalCurve {
    uint8_t type = 1;       // 0..4
    int16_t target = 0;     // the base's transform
    uint8_t component = 1;  // 1..16
    AnimationCurveSource curve;
};

struct SkeletalAnimationSource {
    uint8_t first = 0;
    uint16_t baseId = 0;
    uint16_t headerA = 0;
    uint16_t frameCount = 0;
    uint8_t headerByte = 0;
    std::vector<SkeletalCurve> curves;
};
kx9peer::Bytes EncodeSkeletalAnimation(const SkeletalAnimationSource& animation);

// What a set of animation texts gives: bases by id, frame sets by group
// (files by id) and skeletal animations by id, with their sources for seeds.
struct AnimationFiles {
    std::map<uint32_t, FrameBaseSource> baseSources;
    std::map<uint32_t, std::map<std::string, uint16_t>> transformNames;  // by base, as the texts name them
    std::map<uint32_t, kx9peer::Bytes> bases;
    std::map<uint32_t, std::map<uint32_t, kx9peer::Bytes>> frameSets;
    std::map<uint32_t, uint16_t> frameSetBases;
    std::map<uint32_t, SkeletalAnimationSource> skeletalSources;
    std::map<uint32_t, kx9peer::Bytes> skeletal;
};

// Reads the blocks of one text into `files`; a frame set or skeletal
// animation names a base given earlier in the same text or an earlier one.
void ReadAnimationText(const std::string& text, AnimationFiles& files);

// Every <dir>/anims/*.txt in name order. Nothing when the folder is absent.
AnimationFiles ReadAnimationFiles(const std::string& dir);
void AddAnimationGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

// The fuzz seeds of the animation targets. <out>/animation_data: a kind byte
// then the bytes (0 a frame base file; 1 a frame, as a u32 length, its base
// file, then the frame file; 2 one curve record). <out>/frame_sets: a kind
// byte, a u32 length and the base file, then a skeletal animation file (0) or
// one frame file of a frame set (1).
void WriteAnimationSeeds(const std::string& dir, const std::string& out);

}  // namespace kel::gamedata

// Animation sequences (type 12) and sequence masks (type 77). A sequence is a
// list of frames with durations and its playing rules; opcode 24 names a mask
// of the type-77 list, which the type-12 list holds. Frame sound indexes past
// the sound table and mask parts past the 400 parts are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

class DefinitionTypeList;
class SequenceAnimationRequest;

class SequenceMaskDefinition final : public Definition {
public:
    static constexpr int32_t kType = 77;
    static constexpr int32_t kPoolCapacity = 64;
    static constexpr uint32_t kPartCount = 400;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // True when the mask limits a sequence to some parts.
    bool Restricts() const { return hasParts || !weights.empty(); }

    std::vector<uint8_t> parts;  // 400 entries once opcode 2 is read
    std::vector<float> weights;  // 400 entries once opcode 3 is read
    bool hasParts = false;
};

struct FrameSoundTable {
    // Per frame: the packed entry {sound id << 8 | 3-bit << 5 | 5-bit}, then
    // alternative sound ids.
    std::vector<std::vector<uint32_t>> sounds;
    std::vector<uint8_t> volumes;
    std::vector<int16_t> rateMin;
    std::vector<int16_t> rateMax;
    int32_t soundExtra = -1;
};

class SequenceDefinition final : public Definition {
public:
    static constexpr int32_t kType = 12;
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;

    SequenceDefinition(DefinitionOwner* owner, int32_t id);
    ~SequenceDefinition() override;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // Resolves the blend modes from the mask and sums the durations.
    void FinishDecode() override;

    // Where opcode 24 finds masks; the type-12 list sets it for its records.
    static void SetMaskSource(DefinitionTypeList* (*source)(DefinitionOwner* owner));

    SharedRef<Definition> mask;  // a SequenceMaskDefinition
    std::vector<uint32_t> frameIds;  // group << 16 | file
    std::vector<uint32_t> secondaryFrameIds;
    std::vector<int32_t> frameDurations;
    int32_t skeletalAnimationId = -1;
    int32_t loopOffset = -1;
    int32_t priority = 5;
    int32_t mainHandPart = -1;
    int32_t offHandPart = -1;
    int32_t loopCount = 99;
    int32_t totalDuration = 0;
    int32_t blendModeA = 4;
    int32_t blendModeB = 3;
    int32_t replayMode = 2;
    SharedRef<FrameSoundTable> frameSounds;
    // Its animation data by model key, made on the first request.
    std::unique_ptr<SequenceAnimationRequest> animationData;

private:
    FrameSoundTable& Sounds();
};

}  // namespace kel

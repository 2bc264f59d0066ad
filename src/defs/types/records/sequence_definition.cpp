// The sequence and sequence mask records.
#include "defs/types/records/sequence_definition.h"

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "defs/registry/backends/definition_backend.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/anim/sequence_animation_request.h"
#include "defs/types/records/record_utilities.h"

namespace kel {
namespace {

DefinitionTypeList* (*gMaskSource)(DefinitionOwner*) = nullptr;

std::vector<uint32_t> ReadFrameIds(ByteBuffer& in, uint32_t n) {
    std::vector<uint16_t> low(n);
    for (uint32_t i = 0; i < n; ++i) low[i] = in.ReadU16();
    std::vector<uint32_t> ids(n);
    for (uint32_t i = 0; i < n; ++i) ids[i] = static_cast<uint32_t>(in.ReadU16()) << 16 | low[i];
    return ids;
}

}  // namespace

SequenceDefinition::SequenceDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {}
SequenceDefinition::~SequenceDefinition() = default;

void SequenceDefinition::SetMaskSource(DefinitionTypeList* (*source)(DefinitionOwner*)) {
    gMaskSource = source;
}

FrameSoundTable& SequenceDefinition::Sounds() {
    if (!frameSounds) frameSounds = MakeShared<FrameSoundTable>();
    if (!frameSounds) KEL_THROW("sequence %d: no memory for its frame sounds", id);
    return *frameSounds;
}

LoadStatus SequenceDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: {
            const uint32_t n = ReadCountU16(in, 6, "frame list");
            frameDurations.assign(n, 0);
            for (uint32_t i = 0; i < n; ++i) frameDurations[i] = in.ReadU16();
            frameIds = ReadFrameIds(in, n);
            break;
        }
        case 2: loopOffset = in.ReadU16(); break;
        case 3: {
            const uint32_t n = ReadCountSmart(in, 1, "ignored list");
            for (uint32_t i = 0; i < n; ++i) in.ReadSmart();
            break;
        }
        case 5: priority = in.ReadU8(); break;
        case 6: mainHandPart = in.ReadU16(); break;
        case 7: offHandPart = in.ReadU16(); break;
        case 8: loopCount = in.ReadU8(); break;
        case 9: blendModeA = in.ReadU8(); break;
        case 10: blendModeB = in.ReadU8(); break;
        case 11: replayMode = in.ReadU8(); break;
        case 12:
        case 112: {
            const uint32_t n = opcode == 12 ? ReadCountU8(in, 4, "secondary frames")
                                            : ReadCountU16(in, 4, "secondary frames");
            secondaryFrameIds = ReadFrameIds(in, n);
            break;
        }
        case 13: {
            const uint32_t n = ReadCountU16(in, 1, "frame sounds");
            FrameSoundTable& table = Sounds();
            table.sounds.assign(n, {});
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t k = in.ReadU8();
                if (k == 0) continue;
                RequireEntries(in, 1, 3 + 2 * (k - 1), "frame sound entry");
                std::vector<uint32_t>& list = table.sounds[i];
                list.reserve(k);
                list.push_back(in.ReadU8() << 16 | in.ReadU16());
                for (uint32_t j = 1; j < k; ++j) list.push_back(in.ReadU16());
            }
            break;
        }
        case 19:
        case 119: {
            const uint32_t index = opcode == 19 ? in.ReadU8() : in.ReadU16();
            const uint8_t v = in.ReadU8();
            FrameSoundTable& table = Sounds();
            if (table.volumes.empty()) table.volumes.assign(table.sounds.size(), 255);
            if (index < table.volumes.size()) table.volumes[index] = v;
            break;
        }
        case 20:
        case 120: {
            const uint32_t index = opcode == 20 ? in.ReadU8() : in.ReadU16();
            const auto low = static_cast<int16_t>(in.ReadU16());
            const auto high = static_cast<int16_t>(in.ReadU16());
            FrameSoundTable& table = Sounds();
            if (table.rateMin.empty()) {
                table.rateMin.assign(table.sounds.size(), 256);
                table.rateMax.assign(table.sounds.size(), 256);
            }
            if (index < table.rateMin.size()) {
                table.rateMin[index] = low;
                table.rateMax[index] = high;
            }
            break;
        }
        case 22: Sounds().soundExtra = in.ReadU8(); break;
        case 23: in.ReadU16(); break;
        case 24: {
            const uint16_t maskId = in.ReadU16();
            mask.Reset();
            DefinitionTypeList* masks = gMaskSource && owner ? gMaskSource(owner) : nullptr;
            if (masks && masks->Backend()) {
                const SharedRef<Definition>* found = masks->Backend()->Get(maskId, nullptr);
                if (found) mask = *found;
            }
            break;
        }
        case 25: skeletalAnimationId = in.ReadU16(); break;
        case 249: ParamMap::ReadList(*this, in); break;
        default: break;
    }
    return LoadStatus::kReady;
}

void SequenceDefinition::FinishDecode() {
    const auto* m = DefinitionAs<SequenceMaskDefinition>(mask);
    const int32_t resolved = m && m->Restricts() ? 2 : 0;
    if (blendModeA == 4) blendModeA = resolved;
    if (blendModeB == 3) blendModeB = resolved;
    for (int32_t d : frameDurations) totalDuration += d;
}

LoadStatus SequenceMaskDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    if (opcode == 2) {
        const uint32_t n = ReadCountSmart(in, 1, "mask parts");
        parts.assign(kPartCount, 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t part = in.ReadSmart();
            if (part < kPartCount) parts[part] = 1;
        }
        hasParts = n != 0;
    } else if (opcode == 3) {
        const float base = static_cast<float>(in.ReadU8()) * 0.003921569f;
        const uint32_t n = ReadCountSmart(in, 2, "mask weights");
        weights.assign(kPartCount, base);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t part = in.ReadSmart();
            const float w = static_cast<float>(in.ReadU8()) * 0.003921569f;
            if (part < kPartCount) weights[part] = w;
        }
    }
    return LoadStatus::kReady;
}

}  // namespace kel

// The NPC decoder and the variant choice.
#include "defs/types/npc_definition.h"

#include <atomic>
#include <bit>

#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/record_list_options.h"

namespace kel {
namespace {

std::atomic<const void*> gHomeGameRecord{nullptr};

// Opcodes 106 and 118: the list has n + 2 entries, the last the default.
void ReadNpcVariants(ByteCursor& in, NpcDefinition& npc, bool withDefault) {
    npc.variantVarpbit = ReadU16Id(in);
    npc.variantVarp = ReadU16Id(in);
    const int32_t fallback = withDefault ? ReadU16Id(in) : -1;
    const uint32_t n = in.ReadSmart();
    RequireRecordBytes(in, (uint64_t{n} + 1) * 2, "NPC variants");
    npc.variants.assign(n + 2, -1);
    for (uint32_t i = 0; i <= n; ++i) npc.variants[i] = ReadU16Id(in);
    npc.variants[n + 1] = fallback;
}

void ReadModelList(ByteCursor& in, std::vector<int32_t>& out) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 2, "NPC models");
    out.assign(n, -1);
    for (uint32_t i = 0; i < n; ++i) out[i] = in.ReadBigSmart();
}

}  // namespace

void NpcDefinition::SetHomeGameRecord(const void* record) {
    gHomeGameRecord.store(record);
}

NpcDefinition::NpcDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {
    const auto* list = dynamic_cast<const DefinitionTypeList*>(owner);
    const uint32_t language = list && list->Language() ? *list->Language() : 0;
    options[5] = DefaultOptionTexts(language)[1];
}

// Flattened: the opcode switch and the cursor's reads are inlined into the
// loop, so an opcode costs no call and the cursor stays in registers.
[[gnu::flatten]] LoadStatus NpcDefinition::Decode(ByteBuffer& buffer) {
    return DecodeOpcodes(*this, buffer);
}

LoadStatus NpcDefinition::DecodeOpcode(ByteBuffer& buffer, uint8_t op) {
    return DecodeOpcodeFromBuffer(*this, buffer, op);
}

LoadStatus NpcDefinition::DecodeOpcode(ByteCursor& in, uint8_t op) {
    switch (op) {
        case 1: ReadModelList(in, models); break;
        case 2: ReadRecordText(in, name); break;
        case 12: value12 = in.ReadU8(); break;
        case 30: case 31: case 32: case 33: case 34: ReadRecordText(in, options[op - 30]); break;
        case 39: case 101: value39 = static_cast<int16_t>(ReadI8(in) * 5); break;
        case 40: ReadRecolourPairs(in, recolourFind, recolourReplace, "NPC recolours"); break;
        case 41: ReadRecolourPairs(in, retextureFind, retextureReplace, "NPC retextures"); break;
        case 42: ReadByteList(in, recolourPalette, "NPC recolour palette"); break;
        case 44: recolourSlots = MaskMapOf<int32_t>(in.ReadU16(), -1); break;
        case 45: retextureSlots = MaskMapOf<int32_t>(in.ReadU16(), -1); break;
        case 60: ReadModelList(in, headModels); break;
        case 93: flag93 = 0; break;
        case 95: value95 = in.ReadU16(); break;
        case 97: scale[0] = scale[2] = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 98: scale[1] = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 99: flag99 = 1; break;
        case 100: ambient = static_cast<int16_t>(ReadI8(in) + 64); break;
        case 102: {
            const uint32_t mask = in.ReadU8();
            const auto n = static_cast<size_t>(std::bit_width(mask));
            iconIds.assign(n, -1);
            iconIndices.assign(n, -1);
            for (size_t i = 0; i < n; ++i) {
                if (!(mask >> i & 1)) continue;
                iconIds[i] = in.ReadBigSmart();
                iconIndices[i] = static_cast<int32_t>(in.ReadSmart()) - 1;
            }
            break;
        }
        case 103: value103 = in.ReadU16(); break;
        case 106: ReadNpcVariants(in, *this, false); break;
        case 107: flag107 = 0; break;
        case 109: flag109 = 0; break;
        case 111: flag111 = 0; break;
        case 113: in.ReadU16(), in.ReadU16(); break;
        case 114: in.ReadU8(), in.ReadU8(); break;
        case 118: ReadNpcVariants(in, *this, true); break;
        case 119: value119 = in.ReadU8(); break;
        case 121: {
            // Sized to the models read so far; entries naming no model are dropped.
            partOffsets.resize(models.size());
            const uint32_t n = in.ReadU8();
            RequireRecordBytes(in, uint64_t{n} * 4, "NPC part offsets");
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t index = in.ReadU8();
                PartOffset o;
                o.x = ReadI8(in);
                o.y = ReadI8(in);
                o.z = ReadI8(in);
                if (index < partOffsets.size()) partOffsets[index] = o;
            }
            break;
        }
        case 123: value123 = in.ReadU16(); break;
        case 125: value125 = ReadI8(in); break;
        case 127: value127 = in.ReadU16(); break;
        case 128: {
            const uint8_t v = in.ReadU8();
            // A byte above 3 names no token; the token stays as it was.
            if (v <= 3) token128 = v;
            break;
        }
        case 134: {
            bool any = false;
            for (int32_t& v : ids134) {
                v = ReadU16Id(in);
                any = any || v != -1;
            }
            byte134 = in.ReadU8();
            flag134 = any ? 1 : 0;
            break;
        }
        case 137: {
            value137 = in.ReadU16();
            if (values170.empty()) values170.assign(6, -1);
            values170[1] = value137;
            break;
        }
        case 138: value138 = in.ReadBigSmart(); break;
        case 139: value139 = in.ReadBigSmart(); break;
        case 140: value140 = in.ReadU8(); break;
        case 141: flag141 = 1; break;
        case 142: value142 = in.ReadU16(); break;
        case 143: flag143 = 1; break;
        case 150: case 151: case 152: case 153: case 154: {
            std::string text = ReadRecordText(in);
            const auto* list = dynamic_cast<const RecordListOptions*>(owner);
            if (list == nullptr || list->OptionFlag() != 0) options[op - 150] = std::move(text);
            else options[op - 150].clear();
            break;
        }
        case 155: for (uint8_t& b : tint) b = in.ReadU8(); break;
        case 158: flag158 = 1; break;
        case 159: flag158 = 0; break;
        case 160: ReadU16List(in, list160, "NPC opcode-160 list"); break;
        case 163: value163 = in.ReadU8(); break;
        case 164:
            values164[0] = in.ReadU16();
            values164[1] = in.ReadU16();
            break;
        case 165: value165 = in.ReadU8(); break;
        case 168: value168 = in.ReadU8(); break;
        case 169: flag169 = 0; break;
        case 170: case 171: case 172: case 173: case 174: case 175: {
            const int32_t v = in.ReadU16();
            if (values170.empty()) values170.assign(6, -1);
            values170[op - 170] = v;
            break;
        }
        case 178: flag178 = 0; break;
        case 179: box = std::make_unique<RecordBox>(ReadRecordBox(in)); break;
        case 180: value180 = static_cast<int32_t>(in.ReadU8() * 20.0); break;
        case 181:
            value181a = in.ReadU16();
            value181b = in.ReadU8();
            break;
        case 182: flag182 = 1; break;
        case 249: in.SetPosition(ParamMap::ReadList(*this, in)); break;
        default: break;
    }
    return LoadStatus::kReady;
}

void NpcDefinition::FinishDecode() {
    if (flag158 != -1) return;
    const auto* list = dynamic_cast<const DefinitionTypeList*>(owner);
    const void* home = gHomeGameRecord.load();
    flag158 = list != nullptr && home != nullptr && list->GameRecord() == home ? 1 : 0;
}

void NpcDefinition::ResolveVariant(SharedRef<Definition>& out, bool& none, const VariantVariables* store) const {
    none = false;
    if (variants.empty() || store == nullptr) {
        out = SharedSelf();
        return;
    }
    int32_t value = 0;
    bool has = false;
    if (variantVarpbit != -1)
        has = store->VarpBitValue(variantVarpbit, value);
    else if (variantVarp != -1)
        has = store->VarpValue(variantVarp, value);
    const auto c = static_cast<int32_t>(variants.size());
    const int32_t chosen = !has || value < 0 || value >= c - 1 ? variants.back() : variants[value];
    if (chosen == -1) {
        none = true;
        out.Reset();
        return;
    }
    auto* list = dynamic_cast<DefinitionTypeList*>(owner);
    const SharedRef<Definition>* found = list ? list->Get(chosen, nullptr) : nullptr;
    if (found)
        out = *found;
    else
        out.Reset();
}

bool NpcDefinition::ResolveVariantChain(SharedRef<Definition>& out, bool& none, const VariantVariables* store) const {
    const NpcDefinition* at = this;
    for (int32_t step = 0; step < kMaxVariantChain; ++step) {
        at->ResolveVariant(out, none, store);
        const NpcDefinition* next = DefinitionAs<NpcDefinition>(out);
        if (next == nullptr || next == at || next->variants.empty() || store == nullptr) return true;
        at = next;
    }
    out.Reset();
    return false;
}

}  // namespace kel

// The NPC decoder and the variant choice.
#include "defs/types/npc_definition.h"

#include <atomic>
#include <bit>

#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/record_list_options.h"

namespace kel {
namespace {

// Turns an NPC record's opcode stream into fields and picks which variant of a record to show. The
// constructor puts in the language's default option, the opcode switch then fills the fields and
// the lists of the one record block, and FinishDecode settles a flag that neither opcode 158 nor
// 159 set. For that it compares the owning list's game record with this shared pointer, which must
// therefore be stored before the records finish decoding. ResolveVariant later reads the decoded
// variant list against a variable store, and ResolveVariantChain repeats it from record to record.
std::atomic<const void*> gHomeGameRecord{nullptr};

// Opcodes 106 and 118: the list has n + 2 entries, the last the default.
template <typename List>
void ReadNpcVariants(ByteCursor& in, NpcDefinition& npc, List list, bool withDefault) {
    // The operand order is fixed: both variable ids, then the default for opcode 118 only, then
    // the count. A count of 1 means two ids follow (4 bytes) and the list gets three entries. With
    // opcode 106 the last entry is -1, so a value out of range shows no NPC.
    npc.variantVarpbit = ReadU16Id(in);
    npc.variantVarp = ReadU16Id(in);
    const int32_t fallback = withDefault ? ReadU16Id(in) : -1;
    const uint32_t n = in.ReadSmart();
    RequireRecordBytes(in, (uint64_t{n} + 1) * 2, "NPC variants");
    SizeList(list, n + 2);
    const std::span<int32_t> variants = ListEntries(list);
    for (uint32_t i = 0; i <= n; ++i) variants[i] = ReadU16Id(in);
    variants[n + 1] = fallback;
}

template <typename List>
void ReadModelList(ByteCursor& in, List list) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 2, "NPC models");
    SizeList(list, n);
    const std::span<int32_t> out = ListEntries(list);
    for (uint32_t i = 0; i < n; ++i) out[i] = in.ReadBigSmart();
}

// The six-entry array of opcodes 137 and 170-175, made on first use.
std::array<int32_t, 6>& MakeValues170(NpcDefinition& npc) {
    // The optional is filled only when it is empty, so a later opcode changes its own entry and
    // keeps those set before.
    if (!npc.values170) npc.values170.emplace().fill(-1);
    return *npc.values170;
}

}  // namespace

void NpcDefinition::SetHomeGameRecord(const void* record) {
    gHomeGameRecord.store(record);
}

NpcDefinition::NpcDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {
    const auto* list = dynamic_cast<const DefinitionTypeList*>(owner);
    const uint32_t language = list && list->Language() ? *list->Language() : 0;
    // Decoding writes option slots 0 to 4 only, so this text in slot 5 outlasts the record's own
    // options. An owner without a language uses language 0.
    SetOption(5, DefaultOptionTexts(language)[1]);
}

// Flattened: the opcode switch and the cursor's reads are inlined into the
// loop, so an opcode costs no call and the cursor stays in registers.
[[gnu::flatten]] LoadStatus NpcDefinition::Decode(ByteBuffer& buffer) {
    return DecodeOpcodes(*this, buffer);
}

// Hands a single opcode to the cursor overload below, so both ways in share one switch.
LoadStatus NpcDefinition::DecodeOpcode(ByteBuffer& buffer, uint8_t op) {
    return DecodeOpcodeFromBuffer(*this, buffer, op);
}

LoadStatus NpcDefinition::DecodeOpcode(ByteCursor& in, uint8_t op) {
    // Each case must consume exactly its operands, since the next opcode is read from where the
    // cursor stops. An opcode not listed is taken as having none.
    switch (op) {
        case 1: ReadModelList(in, ListIn(lists_, models_)); break;
        case 2: ReadRecordText(in, ListIn(lists_, name_)); break;
        case 12: value12 = in.ReadU8(); break;
        case 30: case 31: case 32: case 33: case 34: ReadRecordText(in, ListIn(lists_, options_[op - 30])); break;
        case 39: case 101: value39 = static_cast<int16_t>(ReadI8(in) * 5); break;
        case 40:
            ReadRecolourPairs(in, ListIn(lists_, recolourFind_), ListIn(lists_, recolourReplace_),
                              "NPC recolours");
            break;
        case 41:
            ReadRecolourPairs(in, ListIn(lists_, retextureFind_), ListIn(lists_, retextureReplace_),
                              "NPC retextures");
            break;
        case 42: ReadByteList(in, ListIn(lists_, recolourPalette_), "NPC recolour palette"); break;
        // Mask 0b1011 gives the map 0, 1, -1, 2: a set bit gets its rank, a clear one -1.
        case 44: FillMaskMap(in.ReadU16(), ListIn(lists_, recolourSlots_), -1); break;
        case 45: FillMaskMap(in.ReadU16(), ListIn(lists_, retextureSlots_), -1); break;
        case 60: ReadModelList(in, ListIn(lists_, headModels_)); break;
        case 93: flag93 = 0; break;
        case 95: value95 = in.ReadU16(); break;
        // Scales are in 128ths, so 192 becomes 1.5. This opcode sets both horizontal axes and
        // opcode 98 the vertical one.
        case 97: scale[0] = scale[2] = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 98: scale[1] = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 99: flag99 = 1; break;
        // The signed byte is an offset from the default of 64, giving -64 to 191.
        case 100: ambient = static_cast<int16_t>(ReadI8(in) + 64); break;
        case 102: {
            const uint32_t mask = in.ReadU8();
            // The highest set bit decides the size: mask 0b101 makes three slots, and slot 1 stays
            // -1 in both lists.
            const auto n = static_cast<size_t>(std::bit_width(mask));
            // Both sized before either is written: sizing one may move the other.
            lists_.Fill(iconIds_, n, -1);
            lists_.Fill(iconIndices_, n, -1);
            const std::span<int32_t> iconIds = lists_.Edit(iconIds_);
            const std::span<int32_t> iconIndices = lists_.Edit(iconIndices_);
            for (size_t i = 0; i < n; ++i) {
                // A clear bit has no operands in the record, so nothing may be read for it.
                if (!(mask >> i & 1)) continue;
                iconIds[i] = in.ReadBigSmart();
                // Stored one higher than meant, so a stored 0 gives -1.
                iconIndices[i] = static_cast<int32_t>(in.ReadSmart()) - 1;
            }
            break;
        }
        case 103: value103 = in.ReadU16(); break;
        case 106: ReadNpcVariants(in, *this, ListIn(lists_, variants_), false); break;
        case 107: flag107 = 0; break;
        case 109: flag109 = 0; break;
        case 111: flag111 = 0; break;
        // Read and dropped, only to bring the cursor to the next opcode; opcode 114 does the same
        // with two bytes.
        case 113: in.ReadU16(), in.ReadU16(); break;
        case 114: in.ReadU8(), in.ReadU8(); break;
        case 118: ReadNpcVariants(in, *this, ListIn(lists_, variants_), true); break;
        case 119: value119 = in.ReadU8(); break;
        case 121: {
            // Sized to the models read so far; entries naming no model are dropped.
            const std::span<PartOffset> partOffsets =
                lists_.Resize(partOffsets_, models_.count, PartOffset{});
            const uint32_t n = in.ReadU8();
            RequireRecordBytes(in, uint64_t{n} * 4, "NPC part offsets");
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t index = in.ReadU8();
                PartOffset o;
                o.x = ReadI8(in);
                o.y = ReadI8(in);
                o.z = ReadI8(in);
                // Tested after the three reads, so a dropped entry still uses up its four bytes.
                // With two models, index 2 is dropped; an index given twice keeps the later
                // offset.
                if (index < partOffsets.size()) partOffsets[index] = o;
            }
            break;
        }
        case 123: overheadHeight = in.ReadU16(); break;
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
            // Set when at least one of the four ids is not -1.
            flag134 = any ? 1 : 0;
            break;
        }
        case 137: {
            value137 = in.ReadU16();
            // Shares entry 1 with opcode 171, so the later of the two wins there, while value137
            // keeps this operand.
            MakeValues170(*this)[1] = value137;
            break;
        }
        case 138: value138 = in.ReadBigSmart(); break;
        case 139: headMarkerId = in.ReadBigSmart(); break;
        case 140: value140 = in.ReadU8(); break;
        case 141: flag141 = 1; break;
        case 142: value142 = in.ReadU16(); break;
        case 143: flag143 = 1; break;
        case 150: case 151: case 152: case 153: case 154: {
            ReadRecordText(in, ListIn(lists_, options_[op - 150]));
            const auto* list = dynamic_cast<const RecordListOptions*>(owner);
            // The text had to be read to pass over it. Zeroing the count also hides a text that
            // opcodes 30 to 34 put in the same slot earlier.
            if (list != nullptr && list->OptionFlag() == 0) options_[op - 150].count = 0;
            break;
        }
        case 155: for (uint8_t& b : tint) b = in.ReadU8(); break;
        case 158: flag158 = 1; break;
        case 159: flag158 = 0; break;
        case 160: ReadU16List(in, ListIn(lists_, list160_), "NPC opcode-160 list"); break;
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
            MakeValues170(*this)[op - 170] = v;
            break;
        }
        case 178: flag178 = 0; break;
        // The vertical axis is negated, which swaps its ends: stored -200 and 0 become a minimum
        // of 0 and a maximum of 200.
        case 179: box = ReadRecordBox(in); break;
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
    // Still -1 means the record left the flag open; an explicit 0 or 1 stands.
    if (flag158 != -1) return;
    const auto* list = dynamic_cast<const DefinitionTypeList*>(owner);
    const void* home = gHomeGameRecord.load();
    flag158 = list != nullptr && home != nullptr && list->GameRecord() == home ? 1 : 0;
}

void NpcDefinition::ResolveVariant(SharedRef<Definition>& out, bool& none, const VariantVariables* store) const {
    none = false;
    const std::span<const int32_t> variants = Variants();
    if (variants.empty() || store == nullptr) {
        out = SharedSelf();
        return;
    }
    int32_t value = 0;
    bool has = false;
    // The varpbit goes first. If it is set but cannot be read, the varp is not tried and the
    // default entry is used.
    if (variantVarpbit != -1)
        has = store->VarpBitValue(variantVarpbit, value);
    else if (variantVarp != -1)
        has = store->VarpValue(variantVarp, value);
    const auto c = static_cast<int32_t>(variants.size());
    // With entries A, B and a default, value 0 picks A, 1 picks B, and 2 or more, a negative or an
    // unread value picks the default.
    const int32_t chosen = !has || value < 0 || value >= c - 1 ? variants.back() : variants[value];
    if (chosen == -1) {
        // Tells a deliberate "show nothing" from a record that is not there, as the handle is
        // empty in both cases.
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
        // True means the walk ended, not that a record was found: it also covers an empty handle.
        // A record that picks itself ends here, while two that pick each other run through all the
        // steps and return false.
        if (next == nullptr || next == at || next->Variants().empty() || store == nullptr) return true;
        at = next;
    }
    out.Reset();
    return false;
}

}  // namespace kel

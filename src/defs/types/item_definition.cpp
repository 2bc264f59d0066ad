// The item decoder, its count variants and the copy a link makes.
#include "defs/types/item_definition.h"

#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/record_list_options.h"

namespace kel {
namespace {

const RecordListOptions* OptionsOf(DefinitionOwner* owner) {
    return dynamic_cast<const RecordListOptions*>(owner);
}

template <size_t N>
std::array<int32_t, N>& MakeOptionValues(std::optional<std::array<int32_t, N>>& values) {
    if (!values) values.emplace().fill(-1);
    return *values;
}

}  // namespace

const char* ItemDiscardText(uint32_t language) {
    return ItemLinkTexts(language)[0];
}

const char* ItemCombineText(uint32_t language) {
    return ItemLinkTexts(language)[1];
}

ItemDefinition::ItemDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {
    if (const RecordListOptions* list = OptionsOf(owner)) {
        for (size_t i = 0; i < kGroundOptions; ++i) SetGroundOption(i, list->GroundOption(i));
        for (size_t i = 0; i < kInventoryOptions; ++i) SetInventoryOption(i, list->InventoryOption(i));
    }
}

// Flattened: the opcode switch and the cursor's reads are inlined into the
// loop, so an opcode costs no call and the cursor stays in registers.
[[gnu::flatten]] LoadStatus ItemDefinition::Decode(ByteBuffer& buffer) {
    flag15 = 1;
    return DecodeOpcodes(*this, buffer);
}

LoadStatus ItemDefinition::DecodeOpcode(ByteBuffer& buffer, uint8_t op) {
    return DecodeOpcodeFromBuffer(*this, buffer, op);
}

LoadStatus ItemDefinition::DecodeOpcode(ByteCursor& in, uint8_t op) {
    switch (op) {
        case 1: modelId = in.ReadBigSmart(); break;
        case 2: ReadRecordText(in, ListIn(lists_, name_)); break;
        case 4: spriteZoom = in.ReadU16(); break;
        case 5: spriteAngleA = in.ReadU16(); break;
        case 6: spriteAngleB = in.ReadU16(); break;
        case 7: spriteOffsetA = ReadI16(in); break;
        case 8: spriteOffsetB = ReadI16(in); break;
        case 11: stackMode = 1; break;
        case 12: cost = static_cast<int32_t>(in.ReadU32()); break;
        case 13: byte13 = in.ReadU8(); break;
        case 14: byte14 = in.ReadU8(); break;
        case 15: flag15 = 0; break;
        case 16: gated = 1; break;
        case 23: idSet1[0] = in.ReadBigSmart(); break;
        case 24: idSet1[1] = in.ReadBigSmart(); break;
        case 25: idSet2[0] = in.ReadBigSmart(); break;
        case 26: idSet2[1] = in.ReadBigSmart(); break;
        case 27: byte27 = in.ReadU8(); break;
        case 30: case 31: case 32: case 33: case 34: ReadRecordText(in, ListIn(lists_, groundOptions_[op - 30])); break;
        case 35: case 36: case 37: case 38: case 39: ReadRecordText(in, ListIn(lists_, inventoryOptions_[op - 35])); break;
        case 40:
            ReadRecolourPairs(in, ListIn(lists_, recolourFind_), ListIn(lists_, recolourReplace_),
                              "item recolours");
            break;
        case 41:
            ReadRecolourPairs(in, ListIn(lists_, retextureFind_), ListIn(lists_, retextureReplace_),
                              "item retextures");
            break;
        case 42: ReadByteList(in, ListIn(lists_, recolourPalette_), "item recolour palette"); break;
        case 43:
            value43 = static_cast<int32_t>(in.ReadU32());
            flag43 = 1;
            break;
        case 44: ReadMaskMapInto(in, lists_, recolourSlots_, uint8_t{0xFF}); break;
        case 45: ReadMaskMapInto(in, lists_, retextureSlots_, uint8_t{0xFF}); break;
        case 65: flag65 = 1; break;
        case 78: idSet1[2] = in.ReadBigSmart(); break;
        case 79: idSet2[2] = in.ReadBigSmart(); break;
        case 90: idSet1[3] = in.ReadBigSmart(); break;
        case 91: idSet2[3] = in.ReadBigSmart(); break;
        case 92: idSet1[4] = in.ReadBigSmart(); break;
        case 93: idSet2[4] = in.ReadBigSmart(); break;
        case 94: value94 = in.ReadU16(); break;
        case 95: spriteAngleC = in.ReadU16(); break;
        case 96: byte96 = in.ReadU8(); break;
        case 97: notedLinked = in.ReadU16(); break;
        case 98: notedTemplate = in.ReadU16(); break;
        case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 109: {
            const int32_t variantId = in.ReadU16();
            const int32_t amount = in.ReadU16();
            if (!countVariantIds) {
                countVariantIds.emplace().fill(0);
                countVariantAmounts.emplace().fill(0);
            }
            (*countVariantIds)[op - 100] = variantId;
            (*countVariantAmounts)[op - 100] = amount;
            break;
        }
        case 110: case 111: case 112: {
            const uint16_t v = in.ReadU16();
            if (!hasScale) {
                scale[0] = scale[1] = scale[2] = 1.0f;
                hasScale = 1;
            }
            scale[op - 110] = static_cast<float>(v) / 128.0f;
            break;
        }
        case 113: ambient = ReadI8(in); break;
        case 114: value114 = static_cast<int16_t>(ReadI8(in) * 5); break;
        case 115: byte115 = in.ReadU8(); break;
        case 121: firstDiscardLinked = in.ReadU16(); break;
        case 122: firstDiscardTemplate = in.ReadU16(); break;
        case 125: case 126: {
            float* offset = op == 125 ? offset1 : offset2;
            for (int k = 0; k < 3; ++k) offset[k] = static_cast<float>(ReadI8(in) * 4);
            break;
        }
        case 132: ReadU16List(in, ListIn(lists_, extraIds_), "item extra ids"); break;
        case 134: byte134 = in.ReadU8(); break;
        case 139: secondDiscardLinked = in.ReadU16(); break;
        case 140: secondDiscardTemplate = in.ReadU16(); break;
        case 142: case 143: case 144: case 145: case 146: {
            const int32_t v = in.ReadU16();
            MakeOptionValues(optionValuesA)[op - 142] = v;
            break;
        }
        case 150: case 151: case 152: case 153: case 154: {
            const int32_t v = in.ReadU16();
            MakeOptionValues(optionValuesB)[op - 150] = v;
            break;
        }
        case 156: flag156 = 0; break;
        case 157: flag157 = 1; break;
        case 161: splitLinked = in.ReadU16(); break;
        case 162: splitTemplate = in.ReadU16(); break;
        case 163: splitCount = in.ReadU16(); break;
        case 164: ReadRecordText(in, ListIn(lists_, splitName_)); break;
        case 165: stackMode = 2; break;
        case 167: flag167 = 1; break;
        case 168: flag168 = 0; break;
        case 249: in.SetPosition(ParamMap::ReadList(*this, in)); break;
        default: break;
    }
    return LoadStatus::kReady;
}

void ItemDefinition::FinishDecode() {
    if (byte96 != 0) flag15 = 0;
}

int32_t ItemDefinition::OptionValueB(int32_t index) const {
    if (index < 1 || index > 5 || !optionValuesB) return -1;
    return (*optionValuesB)[static_cast<size_t>(index - 1)];
}

const ItemDefinition* ItemDefinition::GetCountVariant(int32_t amount) const {
    if (!countVariantIds || amount <= 1) return this;
    int32_t chosen = -1;
    const std::array<int32_t, 10>& ids = *countVariantIds;
    const std::array<int32_t, 10>& amounts = *countVariantAmounts;
    for (size_t k = 0; k < ids.size(); ++k)
        if (amounts[k] != 0 && amount >= amounts[k]) chosen = ids[k];
    if (chosen == -1) return this;
    auto* list = dynamic_cast<DefinitionTypeList*>(owner);
    if (list == nullptr) return nullptr;
    const SharedRef<Definition>* found = list->Get(chosen, nullptr);
    return found ? DefinitionAs<ItemDefinition>(*found) : nullptr;
}

void ItemDefinition::ApplyLink(LinkKind kind, const ItemDefinition& t, const ItemDefinition& l,
                               const std::string& text, const std::string& combineText) {
    modelId = t.modelId;
    spriteZoom = t.spriteZoom;
    spriteAngleA = t.spriteAngleA;
    spriteAngleB = t.spriteAngleB;
    spriteAngleC = t.spriteAngleC;
    spriteOffsetA = t.spriteOffsetA;
    spriteOffsetB = t.spriteOffsetB;
    spriteExtra = t.spriteExtra;
    SetName(l.Name());
    gated = l.gated;
    const ItemDefinition& colours = kind == kNoted ? t : l;
    lists_.Copy(recolourFind_, colours.RecolourFind());
    lists_.Copy(recolourReplace_, colours.RecolourReplace());
    lists_.Copy(recolourPalette_, colours.RecolourPalette());
    lists_.Copy(retextureFind_, colours.RetextureFind());
    lists_.Copy(retextureReplace_, colours.RetextureReplace());
    switch (kind) {
        case kNoted:
            stackMode = 1;
            cost = l.cost;
            flag15 = l.flag167 ? 0 : l.flag15;
            break;
        case kSplit: {
            SetName(SplitName());
            stackMode = 1;
            flag65 = l.flag65;
            flag15 = l.flag15;
            // 0xFFFF stands for -1, which turns the cost negative. A linked
            // item without a split count (0) keeps its whole cost rather than
            // divide by nothing; the division is done wide so that the lowest
            // cost over -1 wraps instead of trapping.
            const int64_t pieces = l.splitCount == 0xFFFF ? -1 : l.splitCount;
            cost = pieces != 0 ? static_cast<int32_t>(static_cast<int64_t>(l.cost) / pieces) : l.cost;
            value94 = t.value94;
            optionValuesA = t.optionValuesA;
            optionValuesB = t.optionValuesB;
            for (RecordList<char>& option : inventoryOptions_) option.count = 0;
            SetInventoryOption(0, combineText);
            SetInventoryOption(4, text);
            break;
        }
        case kFirstDiscard:
        case kSecondDiscard:
            cost = 0;
            flag15 = 0;
            stackMode = l.stackMode;
            byte13 = l.byte13;
            byte14 = l.byte14;
            byte27 = l.byte27;
            idSet1 = l.idSet1;
            idSet2 = l.idSet2;
            for (int k = 0; k < 3; ++k) {
                offset1[k] = l.offset1[k];
                offset2[k] = l.offset2[k];
            }
            value94 = l.value94;
            byte115 = l.byte115;
            for (size_t i = 0; i < kGroundOptions; ++i) SetGroundOption(i, l.GroundOption(i));
            for (size_t i = 0; i < kInventoryOptions; ++i) SetInventoryOption(i, l.InventoryOption(i));
            SetInventoryOption(4, text);
            params = l.params;
            flag168 = 0;
            break;
    }
}

}  // namespace kel

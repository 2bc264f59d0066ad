// The scenery decoder, its derived values and the variant choice.
#include "defs/types/scenery_definition.h"

#include "core/memory/shared_block.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/record_list_options.h"

namespace kel {
namespace {

// Decodes a scenery record, derives the values its opcodes left open and later picks the record to
// show in its place. Decode runs the buffer through DecodeOpcode, whose cases write the fields
// directly or, for rarely set values, through Extension(). FinishDecode must follow the last
// opcode, since its results depend on which opcodes came. ResolveVariant then reads the variant
// list that opcodes 77 and 92 fill and asks the owning list for the chosen record, and
// ResolveVariantChain repeats that while the result has variants itself.
void ReadSceneryVariants(ByteBuffer& in, SceneryDefinition& s, bool withDefault) {
    s.variantVarpbit = ReadU16Id(in);
    s.variantVarp = ReadU16Id(in);
    const int32_t fallback = withDefault ? in.ReadBigSmart() : -1;
    const uint32_t n = in.ReadSmart();
    RequireRecordBytes(in, (uint64_t{n} + 1) * 2, "scenery variants");
    // The count is the highest index, so n = 2 means three entries, in slots 0 to 2, with the
    // fallback in slot 3. The fallback slot exists for opcode 77 too, holding -1, so
    // ResolveVariant can treat the last slot alike in both cases.
    s.variants.assign(n + 2, -1);
    for (uint32_t i = 0; i <= n; ++i) s.variants[i] = in.ReadBigSmart();
    s.variants[n + 1] = fallback;
}

// shapes and modelLists run in parallel: entry k of one belongs to entry k of the other, so they
// must be sized together.
void ReadShapes(ByteBuffer& in, SceneryDefinition& s) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 2, "scenery shapes");
    s.shapes.assign(n, 0);
    s.modelLists.assign(n, {});
    for (uint32_t k = 0; k < n; ++k) {
        s.shapes[k] = in.ReadU8();
        const uint32_t m = in.ReadU8();
        RequireRecordBytes(in, uint64_t{m} * 2, "scenery model list");
        s.modelLists[k].assign(m, -1);
        for (uint32_t j = 0; j < m; ++j) s.modelLists[k][j] = in.ReadBigSmart();
    }
}

// Replaces the weighted models and rescales their byte weights to shares of 65535. Weights 1 and 3
// become 16383 and 49151; the division rounds down, so the shares can add up to slightly less than
// 65535.
void ReadWeightedModels(ByteBuffer& in, SceneryDefinition& s) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 3, "scenery weighted models");
    s.weightedModels.Resize(n, WeightedModel{});
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        WeightedModel m;
        m.id = in.ReadBigSmart();
        m.weight = in.ReadU8();
        // The operands are read even for an entry the array has no room for, which keeps the
        // buffer in step; such an entry stays out of the sum as well.
        if (i < s.weightedModels.Size()) {
            s.weightedModels.Set(i, m);
            sum += static_cast<uint32_t>(m.weight);
        }
    }
    const size_t held = std::min<size_t>(n, s.weightedModels.Size());
    for (size_t i = 0; i < held; ++i) {
        WeightedModel m = s.weightedModels[i];
        // Weights that add up to 0 have no shares of their own: the nearest
        // weights that do, all equal, split the range evenly.
        m.weight = sum == 0 ? static_cast<int32_t>(65535 / held)
                            : static_cast<int32_t>(static_cast<uint64_t>(m.weight) * 65535 / sum);
        s.weightedModels.Set(i, m);
    }
}

// True as well for an owner that has no record options, so options are kept unless a list turns
// them off.
bool OptionFlagOf(DefinitionOwner* owner) {
    const auto* list = dynamic_cast<const RecordListOptions*>(owner);
    return list == nullptr || list->OptionFlag() != 0;
}

}  // namespace

SceneryDefinition::SceneryDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {
    options.Resize(6);
    const auto* list = dynamic_cast<const DefinitionTypeList*>(owner);
    const uint32_t language = list && list->Language() ? *list->Language() : 0;
    // The opcodes write option indexes 0 to 4, so this sixth text stays unless FinishDecode clears
    // the options. Without a list or its language, language 0 is used.
    options[5] = DefaultOptionTexts(language)[1];
}

// Creates the extension once and returns the same one afterwards. Failure throws, so callers may
// use the reference without a test. A record whose opcodes never come here keeps an empty handle.
SceneryExtension& SceneryDefinition::Extension() {
    if (!extension) {
        // Built by its constructor in every slot, so a reused slot starts from the defaults.
        extension = MakePooledShared<SharedObjectPool<SceneryExtension, kSceneryExtensionPool>>();
        if (!extension) KEL_THROW("no memory for the extension of scenery %d", id);
    }
    return *extension;
}

// Flattened: the opcode switch and the buffer's reads are inlined into the
// loop, so an opcode costs no call and the bounds checks stay in registers.
[[gnu::flatten]] LoadStatus SceneryDefinition::Decode(ByteBuffer& buffer) {
    return DecodeOpcodes(*this, buffer);
}

LoadStatus SceneryDefinition::DecodeOpcode(ByteBuffer& in, uint8_t op) {
    switch (op) {
        case 1: ReadShapes(in, *this); break;
        case 2: ReadRecordText(in, name); break;
        case 14: value14 = in.ReadU8(); break;
        case 15: value15 = in.ReadU8(); break;
        case 17:
            // Opcode 17 clears both values, 18 the interaction flag alone, and 27 sets the access
            // mode to 1; among those present, the order in the record decides.
            accessMode = 0;
            interactionFlag = 0;
            break;
        case 18: interactionFlag = 0; break;
        case 19: interactivity = in.ReadU8(); break;
        // Opcodes 21, 81, 93, 94, 95 and 162 all set mode, and the last one wins. 21 and 94 leave
        // modeValue as it was.
        case 21: mode = 1; break;
        case 22: flag22 = 1; break;
        case 24: {
            const int32_t model = in.ReadBigSmart();
            // A model of -1 keeps the list already held. Any other id replaces it with one entry,
            // whose weight of 100 is not rescaled as in opcode 106.
            if (model != -1) {
                weightedModels.Resize(1, WeightedModel{});
                weightedModels.Set(0, WeightedModel{model, 100});
            }
            break;
        }
        case 27: accessMode = 1; break;
        // Four times the byte: 16 gives the default of 64.
        case 28: value28 = static_cast<int16_t>(in.ReadU8() * 4); break;
        case 29: ambient = static_cast<int16_t>(ReadI8(in) + 64); break;
        // The opcode picks the slot: 32 writes options[2].
        case 30: case 31: case 32: case 33: case 34: ReadRecordText(in, options[op - 30]); break;
        case 39: value39 = static_cast<int16_t>(ReadI8(in) * 5); break;
        case 40: ReadRecolourPairs(in, recolourFind, recolourReplace, "scenery recolours"); break;
        case 41: ReadRecolourPairs(in, retextureFind, retextureReplace, "scenery retextures"); break;
        case 42: ReadByteList(in, recolourPalette, "scenery recolour palette"); break;
        case 44: recolourSlots = MaskMapOf<int32_t>(in.ReadU16(), -1); break;
        case 45: retextureSlots = MaskMapOf<int32_t>(in.ReadU16(), -1); break;
        case 62: flag62 = 1; break;
        case 65: case 66: case 67: scale[op - 65] = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 69: flag69 = in.ReadU8() == 1 ? 1 : 0; break;
        case 70: offset[0] = static_cast<float>(ReadI16(in) * 4); break;
        // The middle axis is negated, unlike the other two: an operand of 10 gives -40.
        case 71: offset[1] = static_cast<float>(-(ReadI16(in) * 4)); break;
        case 72: offset[2] = static_cast<float>(ReadI16(in) * 4); break;
        case 73: flag73 = 1; break;
        case 74: flag74 = 1; break;
        case 75: value75 = in.ReadU8(); break;
        case 77: ReadSceneryVariants(in, *this, false); break;
        case 78: {
            const int32_t value = in.ReadU16();
            const int32_t byte = in.ReadU8();
            SceneryExtension& e = Extension();
            e.value78 = value;
            e.byte78 = byte;
            break;
        }
        case 79: {
            const int32_t a = in.ReadU16();
            const int32_t b = in.ReadU16();
            const int32_t byte = in.ReadU8();
            std::vector<int32_t> list;
            ReadU16List(in, list, "scenery opcode-79 list");
            SceneryExtension& e = Extension();
            e.values79[0] = a;
            e.values79[1] = b;
            // The same field as in opcode 78, so the later of the two opcodes sets it.
            e.byte78 = byte;
            e.list79 = std::move(list);
            break;
        }
        case 81:
            mode = 2;
            modeValue = in.ReadU8() * 256;
            break;
        case 82: flag82 = 1; break;
        case 88: flag88 = 0; break;
        case 89: flag89 = 0; break;
        // Merely noted here; FinishDecode acts on it, so its place among the option opcodes does
        // not matter.
        case 91: gated = 1; break;
        case 92: ReadSceneryVariants(in, *this, true); break;
        case 93:
            mode = 3;
            modeValue = in.ReadU16();
            break;
        case 94: mode = 4; break;
        case 95:
            mode = 5;
            modeValue = ReadI16(in);
            break;
        case 97: flag97 = 1; break;
        case 98: flag98 = 1; break;
        case 101: byte101 = in.ReadU8(); break;
        case 102: value102 = in.ReadU16(); break;
        case 104: {
            const int32_t v = in.ReadU8();
            Extension().value104 = v;
            break;
        }
        case 105: flag105 = 1; break;
        case 106: ReadWeightedModels(in, *this); break;
        case 107: value107 = in.ReadU16(); break;
        case 150: case 151: case 152: case 153: case 154: {
            // Read before the flag is looked at, because the text has to leave the buffer either
            // way. With the flag off the slot is emptied, including a text that opcodes 30 to 34
            // put there.
            std::string text = ReadRecordText(in);
            if (OptionFlagOf(owner))
                options[op - 150] = std::move(text);
            else
                options[op - 150].clear();
            break;
        }
        case 160: ReadU16List(in, list160, "scenery opcode-160 list"); break;
        case 162:
            mode = 3;
            modeValue = static_cast<int32_t>(in.ReadU32());
            break;
        case 163: for (uint8_t& b : tint) b = in.ReadU8(); break;
        case 164: case 165: case 166: triple164[op - 164] = ReadI16(in); break;
        case 167: value167 = in.ReadU16(); break;
        case 170: case 171: in.ReadSignedSmart(); break;
        case 173: {
            const int32_t a = in.ReadU16();
            const int32_t b = in.ReadU16();
            SceneryExtension& e = Extension();
            e.values173[0] = a;
            e.values173[1] = b;
            break;
        }
        case 178: {
            const int32_t v = in.ReadU8();
            Extension().value178 = v;
            break;
        }
        case 179: Extension().flag179 = 1; break;
        case 186: value186 = in.ReadU8(); break;
        case 188: flag188 = 1; break;
        case 189: flag189 = 1; break;
        case 190: case 191: case 192: case 193: case 194: case 195: {
            const int32_t v = in.ReadU16();
            // The first of the six opcodes makes all six slots, so an empty vector means none came
            // and -1 marks a single one left out. Opcode 193 writes index 3.
            if (values190.empty()) values190.assign(6, -1);
            values190[op - 190] = v;
            break;
        }
        case 196: byte196 = in.ReadU8(); break;
        case 197: byte197 = in.ReadU8(); break;
        case 198: flag198 = 1; break;
        case 199: flag199 = 0; break;
        case 200: flag200 = 1; break;
        case 201: box = std::make_unique<RecordBox>(ReadRecordBox(in)); break;
        case 249: ParamMap::ReadList(*this, in); break;
        case 250: case 253: {
            const int32_t v = in.ReadU8();
            (op == 250 ? Extension().value250 : Extension().value253) = v;
            break;
        }
        case 251: case 254: {
            const uint8_t v = in.ReadU8() == 1 ? 1 : 0;
            (op == 251 ? Extension().flag251 : Extension().flag254) = v;
            break;
        }
        case 252: case 255: {
            const float a = in.ReadU16();
            const float b = in.ReadU16();
            // The third value is in thousandths: 1000 gives 1.0, the default.
            const float c = static_cast<float>(in.ReadU16() * 0.001);
            float* t = op == 252 ? Extension().triple252 : Extension().triple255;
            t[0] = a;
            t[1] = b;
            t[2] = c;
            break;
        }
        default: break;
    }
    return LoadStatus::kReady;
}

// The steps depend on their order: the opcode-188 flag needs the derived interactivity, the
// options are judged before gating strips them, and value75 reads accessMode before flag74 resets
// it.
void SceneryDefinition::FinishDecode() {
    // Opcode 19 stores an unsigned byte, so -1 can only mean that it was absent.
    if (interactivity == -1) {
        bool anyOption = false;
        // Stops before the sixth option, whose default text would otherwise count as an option of
        // the record.
        for (size_t i = 0; i < 5 && i < options.Size(); ++i) anyOption = anyOption || !options[i].empty();
        interactivity = (shapes.size() == 1 && shapes[0] == 10) || anyOption ? 1 : 0;
    }
    if (interactivity >= 1 || value186 == 0) flag188 = 1;
    // With the default accessMode of 2 and flag74 set, this gives 1; run after the flag74 step it
    // would give 0.
    if (value75 == -1) value75 = accessMode != 0 ? 1 : 0;
    if (!OptionFlagOf(owner) && gated == 1) {
        list160.clear();
        // Clears all six, the default text in the last slot included.
        for (size_t i = 0; i < options.Size(); ++i) options[i].clear();
    }
    if (flag74) {
        // Overrides whatever opcodes 17, 18 and 27 chose.
        accessMode = 0;
        interactionFlag = 1;
    }
}

// Picks a slot by a variable's value and fetches that record from the owning list. A record
// without variants resolves to itself.
LoadStatus SceneryDefinition::ResolveVariant(SharedRef<Definition>& out, const VariantVariables* store) const {
    if (variants.empty()) {
        out = SharedSelf();
        return LoadStatus::kReady;
    }
    const auto c = static_cast<int32_t>(variants.size());
    // The fallback slot; the regular entries lie below it.
    const int32_t last = c - 1;
    int32_t value = 0;
    bool has = false;
    // A fixed variant takes precedence over the variables and works without a store.
    if (fixedVariant >= 0) {
        value = fixedVariant;
        has = true;
    } else if (store != nullptr) {
        // The varp is consulted only when no varpbit is named, not when the varpbit lookup fails.
        if (variantVarpbit != -1)
            has = store->VarpBitValue(variantVarpbit, value);
        else if (variantVarp != -1)
            has = store->VarpValue(variantVarp, value);
    }
    int32_t chosen;
    // With four slots, values 0 to 2 pick regular entries and 3 picks the fallback, as do a
    // negative value, 9 or no value at all.
    if (has && value >= 0 && value <= last) {
        chosen = variants[value];
        // A -1 entry that the value points at means nothing to show, so the fallback is not tried.
        if (chosen == -1) {
            out.Reset();
            return LoadStatus::kFailed;
        }
    } else {
        chosen = variants[last];
        if (chosen == -1) {
            if (store != nullptr) return LoadStatus::kFailed;
            // Without a store there is no state to go by, so the nearest usable entry below the
            // fallback stands in: 5, 7, -1, -1 gives 7.
            for (int32_t i = last - 1; i >= 0 && chosen == -1; --i) chosen = variants[i];
            if (chosen == -1) return LoadStatus::kFailed;
        }
    }
    auto* list = dynamic_cast<DefinitionTypeList*>(owner);
    const SharedRef<Definition>* found = list ? list->Get(chosen, nullptr) : nullptr;
    // Also taken when the owner is not a definition list, since there is then nowhere to fetch
    // from.
    if (found == nullptr || !*found) {
        out.Reset();
        return LoadStatus::kNotYet;
    }
    out = *found;
    return LoadStatus::kReady;
}

// Follows variants until a record has none of its own, leaving that record in out. A step that is
// not ready ends the walk with its status.
LoadStatus SceneryDefinition::ResolveVariantChain(SharedRef<Definition>& out, const VariantVariables* store) const {
    const SceneryDefinition* at = this;
    for (int32_t step = 0; step < kMaxVariantChain; ++step) {
        const LoadStatus status = at->ResolveVariant(out, store);
        if (status != LoadStatus::kReady) return status;
        const SceneryDefinition* next = DefinitionAs<SceneryDefinition>(out);
        // Also stops at a record of another type or one that resolves to itself, which would
        // otherwise use up the remaining steps.
        if (next == nullptr || next == at || next->variants.empty()) return status;
        at = next;
    }
    // Reached when the steps run out, as when two records name each other; out is emptied so that
    // no intermediate record is taken for the result.
    out.Reset();
    return LoadStatus::kFailed;
}

}  // namespace kel

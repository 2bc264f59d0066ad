// The enumeration record's opcodes and its key lookup.
#include "defs/types/records/enum_definition.h"

#include "core/diag/kel_exception.h"
#include "defs/types/records/record_utilities.h"

namespace kel {

EnumDefinition::EnumDefinition(DefinitionOwner* owner, int32_t id)
    : Definition(owner, id), defaultInt(IntValue(0)), defaultString(TextValue("")) {}

LoadStatus EnumDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: keyType = ScriptVarType::FindByChar(in.ReadU8()); break;
        case 2: valueType = ScriptVarType::FindByChar(in.ReadU8()); break;
        case 3: defaultString = TextValue(ReadText(in)); break;
        case 4: defaultInt = IntValue(static_cast<int32_t>(in.ReadU32())); break;
        case 5:
        case 6: {
            const uint32_t n = ReadCountU16(in, opcode == 5 ? 5 : 8, "enumeration entries");
            entryCount = static_cast<int32_t>(n);
            for (uint32_t i = 0; i < n; ++i) {
                const auto key = static_cast<int32_t>(in.ReadU32());
                AnyValue value = opcode == 5 ? TextValue(ReadText(in)) : IntValue(static_cast<int32_t>(in.ReadU32()));
                auto found = entries.FindOrInsert(key);
                if (!found.node) KEL_THROW("enumeration %d: no room for key %d", id, key);
                // A repeated key keeps its last value.
                found.node->value = std::move(value);
            }
            break;
        }
        case 7:
        case 8: {
            const uint32_t size = in.ReadU16();
            const uint32_t n = ReadCountU16(in, opcode == 7 ? 3 : 6, "enumeration array");
            ResetDense(size);
            entryCount = static_cast<int32_t>(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t index = in.ReadU16();
                AnyValue value = opcode == 7 ? TextValue(ReadText(in)) : IntValue(static_cast<int32_t>(in.ReadU32()));
                if (index >= size) KEL_THROW("enumeration %d: index %u outside its array of %u", id, index, size);
                if (dense_[index].IsEmpty()) denseSet_.push_back(static_cast<uint16_t>(index));
                dense_[index] = std::move(value);
            }
            break;
        }
        case 101: keyType = ScriptVarType::FindById(in.ReadSmart()); break;
        case 102: valueType = ScriptVarType::FindById(in.ReadSmart()); break;
        default: break;
    }
    return LoadStatus::kReady;
}

void EnumDefinition::ResetDense(uint32_t size) {
    // Only the entries the last array set are emptied, and the storage never
    // shrinks, so a record of many array opcodes costs its own bytes, not
    // the array's size each time.
    for (const uint16_t index : denseSet_) dense_[index] = AnyValue();
    denseSet_.clear();
    if (size > dense_.size()) dense_.resize(size);
    denseSize_ = size;
}

const AnyValue* EnumDefinition::Find(int32_t key) const {
    if (denseSize_ != 0) {
        if (key < 0 || static_cast<uint32_t>(key) >= denseSize_ || dense_[key].IsEmpty()) return nullptr;
        return &dense_[key];
    }
    const auto* node = entries.Find(key);
    return node ? &node->value : nullptr;
}

const EnumReverseIndex& EnumDefinition::ReverseIndex() const {
    if (reverseIndex_.Built()) return reverseIndex_;
    // Dense keys ascend; map keys follow the entry table's own walk.
    if (denseSize_ != 0) {
        for (uint32_t key = 0; key < denseSize_; ++key)
            if (!dense_[key].IsEmpty()) reverseIndex_.Add(dense_[key], static_cast<int32_t>(key));
    } else {
        for (const auto& node : entries) reverseIndex_.Add(node.value, node.key);
    }
    reverseIndex_.MarkBuilt();
    return reverseIndex_;
}

const AnyValue& EnumDefinition::Default() const {
    if (valueType && valueType->baseType == &ValueTypeDescriptor::Text()) return defaultString;
    return defaultInt;
}

}  // namespace kel

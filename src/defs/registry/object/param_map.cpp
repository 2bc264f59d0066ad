// Opcode 249's parameter list and the sorted map it fills.
#include "defs/registry/object/param_map.h"

#include <algorithm>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "core/text/string.h"
#include "defs/registry/object/definition.h"

namespace kel {
namespace {

struct IdLess {
    bool operator()(const ParamEntry& e, int32_t id) const { return e.paramId < id; }
};

}  // namespace

ParamMap::InsertResult ParamMap::Insert(int32_t paramId, const AnyValue& value) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    if (at != entries_.end() && at->paramId == paramId) return {&*at, false};
    ParamEntry entry;
    entry.paramId = paramId;
    entry.value = value;
    at = entries_.insert(at, std::move(entry));
    return {&*at, true};
}

ParamMap::InsertResult ParamMap::Insert(int32_t paramId, AnyValue&& value) {
    // Lists come sorted by id, so the new entry nearly always goes last.
    auto at = !entries_.empty() && entries_.back().paramId < paramId
                  ? entries_.end()
                  : std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    if (at != entries_.end() && at->paramId == paramId) return {&*at, false};
    at = entries_.insert(at, ParamEntry{paramId, std::move(value)});
    return {&*at, true};
}

const AnyValue* ParamMap::Find(int32_t paramId) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    if (at == entries_.end() || at->paramId != paramId) return nullptr;
    return &at->value;
}

void ParamMap::Erase(int32_t paramId) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    if (at != entries_.end() && at->paramId == paramId) entries_.erase(at);
}

void ParamMap::ReadList(Definition& definition, ByteBuffer& buffer) {
    const uint32_t count = buffer.ReadU8();
    SharedRef<ParamMap>& params = definition.MutableParams();
    if (!params) params = MakeShared<ParamMap>();
    if (!params) KEL_THROW("no memory for the parameters of definition %d", definition.Id());
    if (params->entries_.capacity() < count) params->entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t kind = buffer.ReadU8();
        const uint32_t high = buffer.ReadU8();
        const uint32_t low = buffer.ReadU16();
        const auto paramId = static_cast<int32_t>(high << 16 | low);
        AnyValue value;
        if (kind == 1) {
            PooledString text;
            buffer.ReadPooledString(text);
            value.FromString(std::move(text));
        } else {
            value.AssignInt(static_cast<int32_t>(buffer.ReadU32()));
        }
        params->Insert(paramId, std::move(value));
    }
}

}  // namespace kel

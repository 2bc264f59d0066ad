// Opcode 249's parameter list and the sorted map it fills.
#include "defs/registry/object/param_map.h"

#include <algorithm>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "core/text/string.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/records/record_reading.h"

namespace kel {
namespace {

// Keeps parameters in one vector sorted by id, so lookups, inserts and erases share the same
// binary search with this ordering. ReadList decodes a list straight into the definition's map,
// appending while ids rise and falling back to Insert when one does not. Inserting or erasing
// moves entries, so entry pointers handed out earlier must not be kept across either.
struct IdLess {
    bool operator()(const ParamEntry& e, int32_t id) const { return e.paramId < id; }
};

}  // namespace

ParamMap::InsertResult ParamMap::Insert(int32_t paramId, const AnyValue& value) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    // A held id keeps its value; the caller gets the existing entry and false.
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
    // The value has not been moved from at this point, so a refused insert leaves the caller's
    // object intact.
    if (at != entries_.end() && at->paramId == paramId) return {&*at, false};
    at = entries_.insert(at, ParamEntry{paramId, std::move(value)});
    return {&*at, true};
}

const AnyValue* ParamMap::Find(int32_t paramId) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    // The search stops at the first id not below the wanted one, which may be a larger id, hence
    // the second test.
    if (at == entries_.end() || at->paramId != paramId) return nullptr;
    return &at->value;
}

void ParamMap::Erase(int32_t paramId) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), paramId, IdLess());
    if (at != entries_.end() && at->paramId == paramId) entries_.erase(at);
}

void ParamMap::ReadList(Definition& definition, ByteBuffer& buffer) {
    // The position is set after the whole list is read, so a list that throws leaves the buffer
    // where it was.
    buffer.SetPosition(ReadList(definition, buffer.Cursor()));
}

uint64_t ParamMap::ReadList(Definition& definition, ByteCursor in) {
    const uint32_t count = in.ReadU8();
    // A reference to the definition's own handle, so the map made below belongs to the definition
    // at once.
    SharedRef<ParamMap>& params = definition.MutableParams();
    if (!params) params = MakeShared<ParamMap>();
    if (!params) KEL_THROW("no memory for the parameters of definition %d", definition.Id());
    std::vector<ParamEntry>& entries = params->entries_;
    if (entries.capacity() < count) entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t kind = in.ReadU8();
        // Three bytes cannot reach the sign bit, so the id is never negative.
        const auto paramId = static_cast<int32_t>(ReadRecordU24(in));
        // Lists come sorted by id, so the entry is nearly always made in its
        // place at the end; the value is read first, so a cut list adds nothing.
        const auto place = [&](auto&& assign) {
            // The test is strict, so a repeated id takes the Insert path and is dropped there. Ids
            // 5, 9, 9, 7 append 5 and 9, drop the second 9 and put 7 between the two.
            if (entries.empty() || entries.back().paramId < paramId) {
                ParamEntry& entry = entries.emplace_back();
                entry.paramId = paramId;
                assign(entry.value);
            } else {
                AnyValue value;
                assign(value);
                params->Insert(paramId, std::move(value));
            }
        };
        if (kind == 1) {
            PooledString text;
            const uint64_t at = in.Position();
            // Plain text is copied straight from the file's bytes; other text goes through the
            // buffer's own string reader.
            const uint64_t n = PlainTextLength(in.Data(), in.Length(), at);
            if (n != kNotPlainText) {
                const auto* first = reinterpret_cast<const char*>(in.Data() + at);
                text = PooledString::FromRange(first, first + n);
                // Steps over the text and its end byte: text at 10 with length 3 continues at 14.
                in.SetPosition(at + n + 1);
            } else {
                in.ReadPooledString(text);
            }
            // The move is sound because place runs the function it is given exactly once.
            place([&](AnyValue& value) { value.FromString(std::move(text)); });
        } else {
            // A kind other than 1 is read as a four-byte integer.
            const auto number = static_cast<int32_t>(in.ReadU32());
            place([&](AnyValue& value) { value.AssignInt(number); });
        }
    }
    return in.Position();
}

}  // namespace kel

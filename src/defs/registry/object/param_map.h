// A definition's parameters: (param id, typed value) pairs sorted by id, read
// from opcode 249's list. The first value read for an id wins. The map is
// made once, while its definition decodes, and only read afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "cache/load_status.h"
#include "core/containers/any_value.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class Definition;

struct ParamEntry {
    int32_t paramId = 0;  // from a 24-bit field: 0 to 16777215
    AnyValue value;
};

// Filled by the decoding thread before the definition is published; then
// read-only and safe to read from any thread. A text value belongs to the
// pools of the thread that decoded it.
class ParamMap {
public:
    struct InsertResult {
        ParamEntry* entry;
        bool inserted;
    };

    // Stores a copy of (id, value) at its sorted place unless the id is held.
    InsertResult Insert(int32_t paramId, const AnyValue& value);
    InsertResult Insert(int32_t paramId, AnyValue&& value);
    // The value of `paramId`, or null when the map lacks it (the caller then
    // takes the parameter definition's default).
    const AnyValue* Find(int32_t paramId) const;
    // Removes the entry of `paramId`, if any.
    void Erase(int32_t paramId);

    // Reads opcode 249's operands (a count, then kind byte, 24-bit id and an
    // int or a string per entry) into the definition's map, making the map
    // on the first list even when the count is 0. Throws KelException when
    // the list runs past the buffer's end.
    static void ReadList(Definition& definition, ByteBuffer& buffer);
    // The same over a cursor, given by value so that the caller's own cursor
    // stays in registers; returns the position past the list.
    static uint64_t ReadList(Definition& definition, ByteCursor in);

    // Drops every entry whose parameter definition `flagOf` (param id -> -1
    // not available, 0 keep, 1 drop) marks. Not yet when it met a parameter
    // that is not available: the entries collected before it are dropped and
    // the map stays. Ready otherwise; a map left empty is released.
    template <typename FlagOf>
    static LoadStatus DropFlagged(SharedRef<ParamMap>& params, FlagOf&& flagOf);

    const std::vector<ParamEntry>& Entries() const { return entries_; }
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    void Reserve(size_t n) { entries_.reserve(n); }

private:
    std::vector<ParamEntry> entries_;
};

template <typename FlagOf>
LoadStatus ParamMap::DropFlagged(SharedRef<ParamMap>& params, FlagOf&& flagOf) {
    if (!params || params->Empty()) return LoadStatus::kReady;
    std::vector<int32_t> collected;
    LoadStatus status = LoadStatus::kReady;
    for (const ParamEntry& entry : params->entries_) {
        const int flag = flagOf(entry.paramId);
        if (flag < 0) {
            status = LoadStatus::kNotYet;
            break;
        }
        if (flag != 0) collected.push_back(entry.paramId);
    }
    for (int32_t paramId : collected) params->Erase(paramId);
    if (status == LoadStatus::kReady && params->Empty()) params.Reset();
    return status;
}

}  // namespace kel

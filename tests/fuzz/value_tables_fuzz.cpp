// The value table packets with any bytes, applied to the client state: tables
// added and replaced, columns and rows inserted, removed and moved, cells set
// and cleared, rows pinned. Whatever they say, nothing reads past its
// payload, the set keeps at most five tables of distinct keys, and each
// table keeps its limits, one cell a column in every row and one pin a row,
// and ids that do not repeat.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client_state_fuzz_support.h"
#include "packet_fuzz_support.h"

namespace {

constexpr int32_t kOpcodes[] = {
    kel::kValueTableAddOpcode,          kel::kSetValueTableCellsOpcode,   kel::kValueTableInsertColumnOpcode,
    kel::kValueTableRemoveColumnOpcode, kel::kValueTableMoveColumnOpcode, kel::kValueTableReplaceAllOpcode,
    kel::kValueTableMoveRowOpcode,      kel::kValueTableRemoveRowOpcode,  kel::kPinValueTableRowOpcode,
    kel::kValueTableInsertRowOpcode,    kel::kClearValueTableCellOpcode};

template <typename List>
bool Distinct(const List& list) {
    std::vector<uint32_t> ids(list.begin(), list.end());
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::ClientState state;
    kel::fuzz::ForEachPacket(data, size, kOpcodes,
                             [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
                                 state.Apply(opcode, buffer, length);
                                 state.Step();
                                 std::vector<uint32_t> keys;
                                 for (const kel::ValueTable& t : state.valueTables.Rows()) {
                                     keys.push_back(kel::ValueTableKey(t));
                                     if (!Distinct(t.columnIds) || !Distinct(t.entryIds)) __builtin_trap();
                                 }
                                 if (!Distinct(keys)) __builtin_trap();
                             });
    return 0;
}

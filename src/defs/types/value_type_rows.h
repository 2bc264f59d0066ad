// The value-type rows: one per type number 0 to 16, shared by the chat phrase
// parts, the definition decoders, the script commands and the login code. A
// type is known by the identity of its row, so callers hold row pointers and
// never copies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

struct ValueTypeRow {
    int32_t typeId;     // -1 for the empty rows 3 and 5
    int32_t byteCount;  // what the client writes for a phrase part of the type
    int32_t width;      // what the server's chat packets carry
    int32_t valueCount; // the arguments a phrase part of the type carries
};

inline constexpr std::array<ValueTypeRow, 17> kValueTypeRows = {{
    {0, 2, 2, 1},  {1, 2, 2, 0},  {2, 4, 4, 0},  {-1, 0, 0, 0}, {4, 1, 1, 1},  {-1, 0, 0, 0},
    {6, 0, 4, 2},  {7, 0, 1, 1},  {8, 0, 4, 1},  {9, 0, 4, 1},  {10, 2, 2, 0}, {11, 0, 1, 2},
    {12, 0, 1, 0}, {13, 0, 1, 0}, {14, 0, 4, 1}, {15, 0, 1, 0}, {16, 0, 4, 2},
}};

// The row of a type number; null past the table.
inline const ValueTypeRow* ValueTypeRowOf(int32_t typeNumber) {
    if (typeNumber < 0 || static_cast<size_t>(typeNumber) >= kValueTypeRows.size()) return nullptr;
    return &kValueTypeRows[static_cast<size_t>(typeNumber)];
}

// The type number of a row of the table (its place), -1 for any other.
inline int32_t ValueTypeNumberOf(const ValueTypeRow& row) {
    if (&row < kValueTypeRows.data() || &row >= kValueTypeRows.data() + kValueTypeRows.size()) return -1;
    return static_cast<int32_t>(&row - kValueTypeRows.data());
}

// The text of one dynamic phrase part's value: (its type's row, the part's
// arguments, the value).
using PhraseValueFormatter =
    std::function<std::string(const ValueTypeRow& type, const std::vector<int32_t>& arguments, int32_t value)>;

}  // namespace kel

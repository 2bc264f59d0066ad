// Operand readers and field shapes shared by the record decoders of items,
// NPCs, scenery and map elements, over a ByteBuffer or a ByteCursor. Every
// count read from a record is checked against the bytes left before anything
// is sized by it, and the fixed arrays bound every write by the size they were
// first given.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/records/record_reading.h"
#include "defs/types/records/record_utilities.h"

namespace kel {

// The record text at `at` that is not plain ASCII or has no terminator:
// converted by ByteCursor::ReadString, which throws its own message for the
// latter. Returns the position past the terminator. Out of line, and given the
// position by value, so a caller's cursor stays in registers.
[[gnu::noinline]] inline uint64_t ReadConvertedRecordText(const uint8_t* bytes, uint64_t length, uint64_t at,
                                                          std::string& out) {
    ByteCursor in(bytes, length, at);
    String text;
    in.ReadString(text);
    out.assign(text.Begin(), text.End());
    return in.Position();
}

// A zero-terminated Windows-1252 string as UTF-8 into `out`. Plain ASCII is
// the same in both and is copied straight into `out`; other texts and a
// string without its terminator go through ReadConvertedRecordText.
template <typename In>
void ReadRecordText(In& in, std::string& out) {
    const uint64_t at = in.Position();
    const uint8_t* bytes = in.Data();
    const uint64_t n = PlainTextLength(bytes, in.Length(), at);
    if (n != kNotPlainText) [[likely]] {
        // Into the string's own room: a fresh record's texts fit its inline buffer.
        out.clear();
        out.append(reinterpret_cast<const char*>(bytes + at), static_cast<size_t>(n));
        in.SetPosition(at + n + 1);
        return;
    }
    in.SetPosition(ReadConvertedRecordText(bytes, in.Length(), at, out));
}

template <typename In>
std::string ReadRecordText(In& in) {
    std::string text;
    ReadRecordText(in, text);
    return text;
}

// An unsigned 16-bit id where 0xFFFF stands for none (-1).
template <typename In>
int32_t ReadU16Id(In& in) {
    const uint16_t v = in.ReadU16();
    return v == 0xFFFF ? -1 : v;
}

template <typename In>
int16_t ReadI16(In& in) {
    return static_cast<int16_t>(in.ReadU16());
}

template <typename In>
int8_t ReadI8(In& in) {
    return static_cast<int8_t>(in.ReadU8());
}

// Entries of a 16-bit mask: up to the highest set bit, the rank of each set
// bit among the set bits below it, `none` for a clear bit.
template <typename T>
std::vector<T> MaskMapOf(uint32_t mask, T none) {
    // Sized once: growing entry by entry took up to six blocks per map.
    std::vector<T> out(static_cast<size_t>(std::bit_width(mask)), none);
    T rank = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (mask >> i & 1) out[i] = rank++;
    return out;
}

// A mask map into a fixed array (item and scenery slot maps): the first mask
// sizes it, a later longer one writes only what fits.
template <typename T, typename In>
void ReadMaskMapInto(In& in, FixedArray<T>& map, T none) {
    const uint32_t mask = in.ReadU16();
    const auto n = static_cast<uint32_t>(std::bit_width(mask));
    map.Resize(n, none);
    T rank = 0;
    for (uint32_t i = 0; i < n; ++i) map.Set(i, mask >> i & 1 ? rank++ : none);
}

// Opcodes 40 and 41: a byte count, then (find, replace) u16 pairs.
template <typename In>
void ReadRecolourPairs(In& in, std::vector<uint16_t>& find, std::vector<uint16_t>& replace,
                       const char* what) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 4, what);
    find.assign(n, 0);
    replace.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        find[i] = in.ReadU16();
        replace[i] = in.ReadU16();
    }
}

// Opcode 42: a byte count, then that many bytes.
template <typename In>
void ReadByteList(In& in, std::vector<uint8_t>& out, const char* what) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, n, what);
    out.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = in.ReadU8();
}

// A byte count, then that many u16 values, zero-extended.
template <typename In>
void ReadU16List(In& in, std::vector<int32_t>& out, const char* what) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 2, what);
    out.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = in.ReadU16();
}

// The bounding box of NPC opcode 179 and scenery opcode 201.
struct RecordBox {
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
};

template <typename In>
RecordBox ReadRecordBox(In& in) {
    int32_t v[6];
    for (int32_t& x : v) x = in.ReadSignedSmart();
    RecordBox box;
    box.min[0] = static_cast<float>(v[0]);
    box.min[1] = static_cast<float>(-v[4]);
    box.min[2] = static_cast<float>(v[2]);
    box.max[0] = static_cast<float>(v[3]);
    box.max[1] = static_cast<float>(-v[1]);
    box.max[2] = static_cast<float>(v[5]);
    return box;
}

// Longest chain of variant records followed before the resolution gives up,
// so that records naming each other through their variables cannot loop.
inline constexpr int32_t kMaxVariantChain = 16;

}  // namespace kel

// Operand readers and field shapes shared by the record decoders of items,
// NPCs, scenery and map elements, over a ByteBuffer or a ByteCursor. Every
// count read from a record is checked against the bytes left before anything
// is sized by it, and the item slot maps bound every write by the size they
// were first given. The list readers fill a standard vector or a list of a
// record's block (RecordLists) alike.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/records/record_reading.h"
#include "defs/types/record_lists.h"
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

// The same into a text of a record's block.
template <typename In, size_t Room>
void ReadRecordText(In& in, BlockList<char, Room> out) {
    const uint64_t at = in.Position();
    const uint8_t* bytes = in.Data();
    const uint64_t n = PlainTextLength(bytes, in.Length(), at);
    if (n != kNotPlainText) [[likely]] {
        SizeList(out, static_cast<size_t>(n));
        if (n != 0) std::memcpy(ListEntries(out).data(), bytes + at, static_cast<size_t>(n));
        in.SetPosition(at + n + 1);
        return;
    }
    std::string text;
    in.SetPosition(ReadConvertedRecordText(bytes, in.Length(), at, text));
    out.lists.SetText(out.list, text);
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

// Gives the list n entries for the caller to write, in place of its content.
template <typename T>
void SizeList(std::vector<T>& out, size_t n) {
    out.assign(n, T{});
}
template <typename T>
std::span<T> ListEntries(std::vector<T>& out) {
    return out;
}

// Entries of a 16-bit mask into `out`: up to the highest set bit, the rank of
// each set bit among the set bits below it, `none` for a clear bit.
template <typename T, typename List>
void FillMaskMap(uint32_t mask, List&& out, T none) {
    // Sized once: growing entry by entry took up to six blocks per map.
    SizeList(out, static_cast<size_t>(std::bit_width(mask)));
    const std::span<T> map = ListEntries(out);
    T rank = 0;
    for (size_t i = 0; i < map.size(); ++i) map[i] = mask >> i & 1 ? rank++ : none;
}

template <typename T>
std::vector<T> MaskMapOf(uint32_t mask, T none) {
    std::vector<T> out;
    FillMaskMap(mask, out, none);
    return out;
}

// A mask map that keeps the size its first mask gave it (the item slot maps):
// a later mask of another length writes only what fits, a mask of 0 empties
// the map and the next mask sizes it again.
template <typename T, typename In, size_t Room>
void ReadMaskMapInto(In& in, RecordLists<Room>& lists, RecordList<T>& list, T none) {
    const uint32_t mask = in.ReadU16();
    const auto n = static_cast<uint32_t>(std::bit_width(mask));
    if (n == 0 || list.count == 0 || list.count == n) {
        FillMaskMap(mask, ListIn(lists, list), none);
        return;
    }
    std::span<T> map = lists.Edit(list);
    T rank = 0;
    for (uint32_t i = 0; i < n && i < map.size(); ++i) map[i] = mask >> i & 1 ? rank++ : none;
}

// Opcodes 40 and 41: a byte count, then (find, replace) u16 pairs.
template <typename In, typename List>
void ReadRecolourPairs(In& in, List&& findList, List&& replaceList, const char* what) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 4, what);
    // Both sized before either is written: sizing one may move the other.
    SizeList(findList, n);
    SizeList(replaceList, n);
    const std::span<uint16_t> find = ListEntries(findList);
    const std::span<uint16_t> replace = ListEntries(replaceList);
    for (uint32_t i = 0; i < n; ++i) {
        find[i] = in.ReadU16();
        replace[i] = in.ReadU16();
    }
}

// Opcode 42: a byte count, then that many bytes.
template <typename In, typename List>
void ReadByteList(In& in, List&& list, const char* what) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, n, what);
    SizeList(list, n);
    const std::span<uint8_t> out = ListEntries(list);
    for (uint32_t i = 0; i < n; ++i) out[i] = in.ReadU8();
}

// A byte count, then that many u16 values, zero-extended.
template <typename In, typename List>
void ReadU16List(In& in, List&& list, const char* what) {
    const uint32_t n = in.ReadU8();
    RequireRecordBytes(in, uint64_t{n} * 2, what);
    SizeList(list, n);
    const std::span<int32_t> out = ListEntries(list);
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

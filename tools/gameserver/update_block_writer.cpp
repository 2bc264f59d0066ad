// Coded writes are the inverse of the client's coded reads: the reader of
// code c must give back the value the writer of code c was handed.
#include "gameserver/update_block_writer.h"

#include <cstring>
#include <stdexcept>

namespace gameserver {

// Values become the bytes of an update block here, appended to a vector that the caller owns and
// hands in. Begin selects the code table of one mask bit and sets the cursor to its first code;
// each coded write then takes the next code through NextCode, which decides the byte order or the
// offset. Plain writes such as U16, Smart and String take no code and leave the cursor alone, so
// both sorts can be mixed within a field. The cursor and table pointer are the only state between
// calls, besides the output itself.
const BlockCodeTable kPlayerBlockCodes[21] = {
    {0x800, 2, {1, 2}},
    {0x1, 1, {2}},
    {0x800000, 6, {0, 1, 2, 3, 1, 3}},
    {0x4, 2, {3, 1}},
    {0x20, 5, {1, 3, 2, 0, 2}},
    {0x200, 1, {0}},
    {0x80, 1, {3}},
    {0x200000, 1, {1}},
    {0x2, 3, {2, 1, 3}},
    {0x100, 3, {1, 3, 0}},
    {0x8, 9, {0, 1, 2, 3, 3, 2, 1, 0, 2}},
    {0x10, 1, {3}},
    {0x10000, 1, {2}},
    {0x20000, 1, {1}},
    {0x2000, 3, {3, 2, 1}},
    {0x80000, 4, {2, 0, 3, 1}},
    {0x100000, 3, {0, 3, 2}},
    {0x400000, 3, {3, 0, 1}},
    {0x40000, 1, {3}},
    {0x400, 1, {1}},
    {0x8000, 3, {2, 3, 0}},
};

const BlockCodeTable kNpcBlockCodes[26] = {
    {0x4000000, 3, {1, 0, 2}},
    {0x8000, 9, {3, 2, 1, 0, 1, 2, 3, 0, 1}},
    {0x20000, 1, {2}},
    {0x10, 0, {}},
    {0x10000000, 6, {1, 2, 3, 0, 3, 2}},
    {0x80, 3, {3, 1, 0}},
    {0x80000, 4, {2, 1, 3, 0}},
    {0x800, 1, {1}},
    {0x1, 2, {3, 2}},
    {0x1000000, 1, {2}},
    {0x1000, 3, {0, 2, 1}},
    {0x2000000, 3, {2, 3, 1}},
    {0x800000, 1, {3}},
    {0x400, 6, {1, 3, 0, 2, 1, 3}},
    {0x20, 1, {2}},
    {0x20000000, 1, {1}},
    {0x40, 1, {2}},
    {0x40000, 3, {1, 2, 3}},
    {0x4000, 4, {3, 0, 2, 1}},
    {0x2000, 3, {0, 1, 3}},
    {0x10000, 0, {}},
    {0x200000, 1, {2}},
    {0x400000, 1, {3}},
    {0x8000000, 3, {3, 3, 2}},
    {0x4, 0, {}},
    {0x8, 5, {2, 0, 1, 3, 1}},
};

namespace {

// Scans the table in order and returns a reference into the static array, so the pointer Begin
// keeps stays valid. The kind only words the error message.
template <size_t N>
const BlockCodeTable& Find(const BlockCodeTable (&tables)[N], uint32_t bit, const char* kind) {
    for (const BlockCodeTable& t : tables)
        if (t.bit == bit) return t;
    throw std::logic_error(std::string("no ") + kind + " block bit " + std::to_string(bit));
}

}  // namespace

const BlockCodeTable& PlayerCodes(uint32_t bit) { return Find(kPlayerBlockCodes, bit, "player"); }
const BlockCodeTable& NpcCodes(uint32_t bit) { return Find(kNpcBlockCodes, bit, "NPC"); }

// The bound is the table's length, not the nine places of the array, so the zero padding behind a
// short table is never used as a code. SetCursor checks nothing; a cursor set too far shows up
// here, at the next coded write.
uint8_t UpdateBlockWriter::NextCode() {
    if (table_ == nullptr || cursor_ >= table_->length)
        throw std::logic_error("coded write past the code table of bit " +
                               std::to_string(table_ ? table_->bit : 0));
    return table_->codes[cursor_++];
}

// Works on the low eight bits, modulo 256. The value 5 goes out as 5, 133, 251 or 123 under codes
// 0 to 3.
void UpdateBlockWriter::CodedU8(int32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    switch (NextCode()) {
        case 0: out_.push_back(v); break;
        case 1: out_.push_back(static_cast<uint8_t>(v + 128)); break;
        case 2: out_.push_back(static_cast<uint8_t>(-v)); break;
        default: out_.push_back(static_cast<uint8_t>(128 - v)); break;
    }
}

// 0x1234 goes out as 12 34, 34 12, 12 B4 or B4 12 under codes 0 to 3: the last two add 128 to the
// low byte alone.
void UpdateBlockWriter::CodedU16(int32_t value) {
    const uint8_t hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
    switch (NextCode()) {
        case 0: out_.insert(out_.end(), {hi, lo}); break;
        case 1: out_.insert(out_.end(), {lo, hi}); break;
        case 2: out_.insert(out_.end(), {hi, static_cast<uint8_t>(lo + 128)}); break;
        default: out_.insert(out_.end(), {static_cast<uint8_t>(lo + 128), hi}); break;
    }
}

// 0x123456 goes out as 12 34 56, 56 34 12, 12 56 34 or 34 12 56 under codes 0 to 3.
void UpdateBlockWriter::CodedU24(int32_t value) {
    const uint8_t b2 = static_cast<uint8_t>(value >> 16), b1 = static_cast<uint8_t>(value >> 8),
                  b0 = static_cast<uint8_t>(value);
    switch (NextCode()) {
        case 0: out_.insert(out_.end(), {b2, b1, b0}); break;
        case 1: out_.insert(out_.end(), {b0, b1, b2}); break;
        case 2: out_.insert(out_.end(), {b2, b0, b1}); break;
        default: out_.insert(out_.end(), {b1, b2, b0}); break;
    }
}

// 0x12345678 goes out as 12 34 56 78, 78 56 34 12, 56 78 12 34 or 34 12 78 56 under codes 0 to 3.
void UpdateBlockWriter::CodedU32(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b3 = static_cast<uint8_t>(v >> 24), b2 = static_cast<uint8_t>(v >> 16),
                  b1 = static_cast<uint8_t>(v >> 8), b0 = static_cast<uint8_t>(v);
    switch (NextCode()) {
        case 0: out_.insert(out_.end(), {b3, b2, b1, b0}); break;
        case 1: out_.insert(out_.end(), {b0, b1, b2, b3}); break;
        case 2: out_.insert(out_.end(), {b1, b0, b3, b2}); break;
        default: out_.insert(out_.end(), {b2, b3, b0, b1}); break;
    }
}

// One code covers the whole run, and even an empty run takes it. The bytes 1 2 3 become 3 2 1
// under code 1, 129 130 131 under code 2 and 131 130 129 under code 3. No length is written, so
// the caller sends it first.
void UpdateBlockWriter::CodedBytes(const std::vector<uint8_t>& bytes) {
    const uint8_t code = NextCode();
    const bool reversed = code == 1 || code == 3;
    const uint8_t add = code >= 2 ? 128 : 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        out_.push_back(static_cast<uint8_t>(bytes[reversed ? bytes.size() - 1 - i : i] + add));
}

void UpdateBlockWriter::U16(int32_t value) {
    out_.push_back(static_cast<uint8_t>(value >> 8));
    out_.push_back(static_cast<uint8_t>(value));
}

void UpdateBlockWriter::U32(uint32_t value) {
    U16(static_cast<int32_t>(value >> 16));
    U16(static_cast<int32_t>(value & 0xFFFF));
}

void UpdateBlockWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value >> 32));
    U32(static_cast<uint32_t>(value));
}

// Copies the bit pattern instead of converting the number: 1.0 goes out as 3F 80 00 00.
void UpdateBlockWriter::Float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

// The top bit of the first byte tells the two forms apart: 127 is 7F, 128 is 80 80.
void UpdateBlockWriter::Smart(int32_t value) {
    if (value < 0 || value > 32767) throw std::logic_error("smart out of range: " + std::to_string(value));
    if (value < 128)
        U8(value);
    else
        U16(value + 0x8000);
}

void UpdateBlockWriter::BigSmart(int32_t value) {
    if (value == -1) {
        U16(0x7FFF);
    } else if (value >= 0 && value < 0x7FFF) {
        // 0x7FFF itself is excluded because those two bytes already mean -1; it takes the long
        // form, 80 00 7F FF.
        U16(value);
    } else if (value >= 0) {
        U32(static_cast<uint32_t>(value) | 0x80000000u);
    } else {
        throw std::logic_error("big smart out of range: " + std::to_string(value));
    }
}

void UpdateBlockWriter::String(const std::string& text) {
    out_.insert(out_.end(), text.begin(), text.end());
    out_.push_back(0);
}

}  // namespace gameserver

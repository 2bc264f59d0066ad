// The writer of actor update blocks: plain fields, and coded fields whose
// bytes are transformed by one code (0 to 3) taken from the code table of the
// mask bit being written. The tables here are the server's own copy; the
// client keeps the same values in its reader, so each side checks the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gameserver {

// The transform codes of one mask bit, one per coded write in write order.
struct BlockCodeTable {
    uint32_t bit;
    uint8_t length;
    uint8_t codes[9];
};

// Player block bits in the order the client tests them, with their codes.
extern const BlockCodeTable kPlayerBlockCodes[21];
// NPC block bits in the order the client tests them, with their codes.
extern const BlockCodeTable kNpcBlockCodes[26];

// The code table of a bit; throws std::logic_error for a bit with no table.
const BlockCodeTable& PlayerCodes(uint32_t bit);
const BlockCodeTable& NpcCodes(uint32_t bit);

class UpdateBlockWriter {
public:
    explicit UpdateBlockWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Points the cursor at a bit's table (the writer of each bit calls it
    // before its first coded field).
    void Begin(const BlockCodeTable& table) {
        table_ = &table;
        cursor_ = 0;
    }
    // The cursor within the table, for the blocks that put it back.
    size_t Cursor() const { return cursor_; }
    void SetCursor(size_t cursor) { cursor_ = cursor; }

    void CodedU8(int32_t value);
    void CodedU16(int32_t value);
    void CodedU24(int32_t value);
    void CodedU32(int32_t value);
    void CodedBytes(const std::vector<uint8_t>& bytes);

    void U8(int32_t value) { out_.push_back(static_cast<uint8_t>(value)); }
    void U16(int32_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Float(float value);
    // One byte below 128, else a 16-bit value + 0x8000 (0..32767).
    void Smart(int32_t value);
    // Two bytes (-1 as 0x7FFF) up to 32766, else four bytes with the top bit set.
    void BigSmart(int32_t value);
    // Zero-terminated, one byte per character as it stands (the test names are ASCII).
    void String(const std::string& text);

private:
    uint8_t NextCode();

    std::vector<uint8_t>& out_;
    const BlockCodeTable* table_ = nullptr;
    size_t cursor_ = 0;
};

}  // namespace gameserver

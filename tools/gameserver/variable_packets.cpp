// Variable payloads, written from the wire layout, not from the client's readers.
#include "gameserver/variable_packets.h"

#include "gameserver/chat_packets.h"

namespace gameserver {

namespace {

// Keeps the low 8 bits, so the writers below pass shifted values without masking them.
void U8(Payload& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v));
}
void U16(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
void U32(Payload& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}
// High byte first, the low byte +128.
void U16LowAdd(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    // The 128 wraps within this byte and never carries into the high one: id 200 is written as 0,
    // 72.
    U8(p, v + 128);
}
// Low byte first, +128.
void U16LeLowAdd(Payload& p, uint32_t v) {
    U8(p, v + 128);
    U8(p, v >> 8);
}
// Bits 16-23, 24-31, 0-7, 8-15 in that order.
void U32Middle(Payload& p, uint32_t v) {
    // 0x11223344 goes out as 22 11 44 33.
    U8(p, v >> 16);
    U8(p, v >> 24);
    U8(p, v);
    U8(p, v >> 8);
}

}  // namespace

// Field order and byte form differ from setter to setter, so their bodies can't be shared or
// swapped: the id leads here, while SetVarBitInt puts the value first.
Payload SetVarInt(uint16_t id, int32_t value) {
    Payload p;
    U16LeLowAdd(p, id);
    U32(p, static_cast<uint32_t>(value));
    return p;
}

Payload SetVarSmall(uint16_t id, int8_t value) {
    Payload p;
    U8(p, static_cast<uint8_t>(value));
    U16LowAdd(p, id);
    return p;
}

// Text before id, the reverse of SetVarString. Neither looks at the length, so the caller picks
// the form.
Payload SetVarStringLarge(uint16_t id, std::string_view text) {
    Payload p;
    PutStr(p, text);
    U16LeLowAdd(p, id);
    return p;
}

Payload SetVarString(uint16_t id, std::string_view text) {
    Payload p;
    U16LowAdd(p, id);
    PutStr(p, text);
    return p;
}

Payload SetVarBitInt(uint16_t id, int32_t value) {
    Payload p;
    U32(p, static_cast<uint32_t>(value));
    U16LeLowAdd(p, id);
    return p;
}

Payload SetVarBitSmall(uint16_t id, int8_t value) {
    Payload p;
    U16LeLowAdd(p, id);
    U8(p, static_cast<uint8_t>(value));
    return p;
}

Payload SetClientVarInt(uint16_t id, int32_t value) {
    Payload p;
    U16LeLowAdd(p, id);
    U32Middle(p, static_cast<uint32_t>(value));
    return p;
}

Payload SetClientVarSmall(uint16_t id, int8_t value) {
    Payload p;
    // The value is sent negated: 5 becomes 251, and -128 stays the byte 128.
    U8(p, static_cast<uint8_t>(-value));
    U16(p, id);
    return p;
}

Payload SetClientVarBitInt(uint16_t id, int32_t value) {
    Payload p;
    U16(p, id);
    U32Middle(p, static_cast<uint32_t>(value));
    return p;
}

Payload SetClientVarBitSmall(uint16_t id, uint8_t value) {
    Payload p;
    U8(p, value);
    // The one id here sent low byte first without the added 128.
    U8(p, id);
    U8(p, id >> 8);
    return p;
}

Payload PlayerStateVarInt(uint16_t id, int32_t value) {
    Payload p;
    U16(p, id);
    U32(p, static_cast<uint32_t>(value));
    return p;
}

Payload PlayerStateVarText(uint16_t id, std::string_view text) {
    Payload p;
    U16(p, id);
    PutStr(p, text);
    return p;
}

}  // namespace gameserver

namespace gameserver {

// Reads the payload front to back with one cursor. On failure, out keeps the entries read so far,
// so use it only when this returns true.
bool DecodeVariableSync(const Payload& payload, const SyncedFormOf& formOf, VariableSyncPacket& out,
                        std::string& error) {
    out = {};
    size_t at = 0;
    auto fail = [&](const std::string& what) {
        error = "variable-sync packet: " + what + " at byte " + std::to_string(at);
        return false;
    };
    auto take = [&](size_t n, uint64_t& v) {
        // The cursor never passes the end, so the subtraction can't wrap. A short read moves
        // nothing, and the error then names the byte where the field starts.
        if (payload.size() - at < n) return false;
        v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | payload[at++];
        return true;
    };
    uint64_t flag = 0;
    if (!take(1, flag)) return fail("no flag byte");
    if (flag > 1) return fail("flag " + std::to_string(flag));
    out.last = flag == 1;
    // A packet of just the flag byte is valid and gives no entries.
    while (at < payload.size()) {
        SyncedVariable entry;
        uint64_t v = 0;
        if (!take(2, v)) return fail("cut id");
        entry.id = static_cast<uint16_t>(v);
        // The wire carries neither form nor length, so a wrong answer from formOf misreads every
        // entry after this one. Without a formOf, each value is read as an int.
        entry.form = formOf ? formOf(entry.id) : SyncedForm::kInt;
        switch (entry.form) {
            case SyncedForm::kInt:
                if (!take(4, v)) return fail("cut int of variable " + std::to_string(entry.id));
                // Goes through 32 bits first to keep the sign: FF FF FF FF gives -1, not
                // 4294967295.
                entry.number = static_cast<int32_t>(static_cast<uint32_t>(v));
                break;
            case SyncedForm::kLong:
                if (!take(8, v)) return fail("cut long of variable " + std::to_string(entry.id));
                entry.number = static_cast<int64_t>(v);
                break;
            case SyncedForm::kText: {
                // A 0 byte leads the text, another ends it.
                if (!take(1, v) || v != 0) return fail("no lead byte of text variable " + std::to_string(entry.id));
                size_t end = at;
                while (end < payload.size() && payload[end] != 0) ++end;
                // Running out of payload before the closing 0 is an error, but an empty text, two
                // 0 bytes in a row, is accepted.
                if (end == payload.size()) return fail("unended text of variable " + std::to_string(entry.id));
                entry.text.assign(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                  payload.begin() + static_cast<std::ptrdiff_t>(end));
                // Steps over the closing 0, so the next id is read from the byte after it.
                at = end + 1;
                break;
            }
        }
        out.entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace gameserver

// Decoders of the final login reply and the variable chunks.
#include "web/login_replies.h"

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "net/protocol/var_entries.h"

namespace kel {

namespace {

// A read-only cursor: the bytes are never written through it.
ByteBuffer Over(const uint8_t* bytes, size_t length) {
    // Writing leaves the position at the end, so it goes back to 0 or the first read would find
    // nothing left. With length 0 the write is skipped, and a null `bytes` is then never touched.
    ByteBuffer b(length);
    if (length) b.WriteBytes(bytes, length);
    b.SetPosition(0);
    return b;
}

// Sign-extends 24 bits by hand: bytes FF FF FE give 0xFFFFFE, bit 23 is set, the top byte is
// filled and the result is -2. 0x7FFFFF has the bit clear and stays 8388607.
int32_t ReadS24(ByteBuffer& b) {
    // Two statements, not one expression, because the order of two reads inside one expression is
    // not fixed and the high byte has to come first.
    uint32_t v = static_cast<uint32_t>(b.ReadU8()) << 16;
    v |= b.ReadU16();
    if (v & 0x800000) v |= 0xFF000000u;
    return static_cast<int32_t>(v);
}

// Only 1 counts as true; 2 or 255 reads as false.
bool Flag(ByteBuffer& b) { return b.ReadU8() == 1; }

std::string Text(ByteBuffer& b) {
    String s;
    b.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

// A version-0 string: a 0 byte then the text; any other first byte, no text.
std::string Version0(ByteBuffer& b) {
    if (b.ReadU8() != 0) return std::string();
    return Text(b);
}

}  // namespace

// Reads strictly in wire order, so moving a line shifts every field after it. Fields the chosen
// layout doesn't carry keep their defaults, such as -1.
FinalReply DecodeFinalReply(int32_t kind, const uint8_t* bytes, size_t length, IsaacCipher* in, int64_t steadyMs) {
    ByteBuffer b = Over(bytes, length);
    FinalReply r;
    LoginInfo& i = r.info;
    if (b.ReadU8() == 1) {
        uint8_t raw[4];
        b.ReadBytes(raw, 4);
        // Only a reply whose first byte is 1 needs the cipher, so a null `in` is accepted for the
        // others.
        if (!in) throw KelException(__FILE__, __LINE__, "%s", "login final reply: a trust value with no incoming cipher");
        uint32_t v = 0;
        // Each byte uses up one cipher output, of which the low 8 bits count, and the subtraction
        // wraps: 0x05 less 0x0A gives 0xFB. The cipher is shared with the link, so these four
        // steps also fix where the next deciphering starts.
        for (uint8_t c : raw) v = v << 8 | static_cast<uint8_t>(c - in->Next());
        r.hasTrust = true;
        r.trustValue = v;
    }
    if (kind == 2) {
        i.rights = b.ReadU8();
        i.byte2 = b.ReadU8();
        i.flag3 = Flag(b);
        i.flag25 = Flag(b);
        i.flag26 = Flag(b);
        r.flags.worldFlag = Flag(b);
        i.playerIndex = b.ReadU16();
        i.flag40 = Flag(b);
        i.value24 = ReadS24(b);
        r.flags.alternativeContent = Flag(b);
        r.displayName = Text(b);
        // A 48-bit time in two reads, high part first: high 1 and low 0 make 4294967296 ms.
        const uint64_t high = b.ReadU16();
        const uint64_t low = b.ReadU32();
        i.timeOffset = static_cast<int64_t>(high << 32 | low) - steadyMs;
    } else {
        i.rights = b.ReadU8();
        i.byte2 = b.ReadU8();
        i.flag3 = Flag(b);
        i.value24 = ReadS24(b);
        i.value144 = b.ReadU8();
        i.flag25 = Flag(b);
        i.flag26 = Flag(b);
        i.value48 = static_cast<int64_t>(b.ReadU64());
        // A 40-bit amount that is taken off value48 together with the local clock: value48
        // 1000000, steadyMs 5000 and an amount of 200 give an offset of 994800.
        const uint64_t high = b.ReadU8();
        const uint64_t low = b.ReadU32();
        // A hostile server value must not overflow: the difference wraps.
        i.timeOffset = static_cast<int64_t>(static_cast<uint64_t>(i.value48) - static_cast<uint64_t>(steadyMs) -
                                            (high << 32 | low));
        // Two flags share this byte: 1 sets flag40, 2 sets flag41, 3 sets both. Higher bits are
        // ignored.
        const uint8_t bits = b.ReadU8();
        i.flag40 = bits & 1;
        i.flag41 = (bits >> 1) & 1;
        i.value64 = static_cast<int32_t>(b.ReadU32());
        i.value68 = static_cast<int32_t>(b.ReadU32());
        i.value28 = b.ReadU16();
        i.value32 = b.ReadU16();
        i.value96 = b.ReadU16();
        i.value100 = static_cast<int32_t>(b.ReadU32());
        i.value36 = b.ReadU8();
        i.value56 = b.ReadU16();
        i.value60 = b.ReadU16();
        i.flag24 = Flag(b);
        i.text104 = Version0(b);
        i.value140 = b.ReadU8();
        i.value136 = static_cast<int32_t>(b.ReadU32());
        // The field is unsigned, so 65535 stands in for -1, the same value a fresh
        // LoginWorldChoice holds.
        const uint16_t node = b.ReadU16();
        r.world.nodeId = node == 65535 ? -1 : node;
        r.world.host = Version0(b);
        r.world.port = b.ReadU16();
        r.world.alternatePort = b.ReadU16();
    }
    return r;
}

// Appends to `out` without clearing it, so successive chunks add up in one list. If an entry
// throws, the entries read before it stay in `out`.
bool DecodeVarChunk(const uint8_t* bytes, size_t length, const LoginVarTypes& types, std::vector<LoginVar>& out) {
    ByteBuffer b = Over(bytes, length);
    const bool last = b.ReadU8() == 1;
    // The entries are the packets' variable entries; only the kinds are named
    // apart here.
    const VarKindLookup kinds = [&types](int32_t id) -> std::optional<VarValueKind> {
        // With no lookup set, every id is read as an int. A type outside the four gives no kind.
        switch (types ? types(static_cast<uint16_t>(id)) : kVarInt) {
            case kVarInt: return VarValueKind::Int;
            case kVarLong: return VarValueKind::Long;
            case kVarString: return VarValueKind::String;
            case kVarVector: return VarValueKind::Vector;
            default: return std::nullopt;
        }
    };
    // The chunk holds no entry count: entries run until the bytes are used up, and a chunk of just
    // the flag byte adds none.
    while (b.Position() < length) {
        // Taken before the read, since a failing read may already have moved the position. The
        // flag byte counts, so the first entry is at offset 1.
        const size_t at = b.Position();
        VarEntry entry;
        try {
            ReadVarEntry(kinds, entry, b);
        } catch (const KelException& e) {
            ThrowKelException(__FILE__, __LINE__, "login variable chunk at offset %zu: %s", at, e.Message());
        }
        LoginVar v;
        v.id = static_cast<uint16_t>(entry.id);
        // The lookup is asked again because LoginVar keeps the numeric type, which tells the
        // reader of the list which of the value fields applies.
        v.type = types ? types(v.id) : kVarInt;
        v.number = entry.value.integer;
        v.text = std::move(entry.value.text);
        v.vectorTag = entry.value.vectorTag;
        for (int i = 0; i < 3; ++i) v.vector[i] = entry.value.vector[i];
        out.push_back(std::move(v));
    }
    return last;
}

}  // namespace kel

// Group payloads, written from the wire layout, not from the client's readers.
#include "gameserver/group_packets.h"

#include "gameserver/chat_packets.h"

namespace gameserver {

namespace {

// Keeps only the low eight bits, so callers can pass a wider value or a shifted word without
// masking it; 300 goes out as 44.
void U8(Payload& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v));
}
// High byte first: 0x1234 becomes 12 34. U32 and U64 build on this by splitting into halves, so
// every multi-byte number here is big-endian.
void U16(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
void U32(Payload& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}
void U64(Payload& p, uint64_t v) {
    U32(p, static_cast<uint32_t>(v >> 32));
    U32(p, static_cast<uint32_t>(v));
}

// Writes pairs only, no count. A caller whose layout needs a count must write it first, from the
// same container, or the two disagree.
void IntVarEntries(Payload& p, const IntVars& vars) {
    for (const auto& [id, value] : vars) {
        U16(p, id);
        U32(p, static_cast<uint32_t>(value));
    }
}

}  // namespace

// The name is optional because an update addresses a member by index, while an added member has to
// bring its name. The experience count is a single byte, so it can describe at most 255 entries;
// the variable count has two bytes.
void AppendGroupMember(Payload& p, const GroupMember& m, bool withName) {
    if (withName) PutStr(p, m.name);
    U8(p, m.flags);
    U8(p, static_cast<uint32_t>(m.experience.size()));
    for (uint32_t xp : m.experience) U32(p, xp);
    U16(p, static_cast<uint32_t>(m.vars.size()));
    IntVarEntries(p, m.vars);
    U16(p, m.presenceValue);
    U8(p, m.rank);
    U8(p, m.state);
    U8(p, m.mark);
}

Payload GroupSnapshot(const GroupSnapshotRecord& g) {
    Payload p;
    U8(p, g.format);
    U8(p, g.flags);
    U32(p, g.updateNumber);
    U64(p, g.timeMs);
    PutStr(p, g.name);
    U16(p, g.number);
    U32(p, g.extra32);
    U64(p, g.extra64);
    U16(p, static_cast<uint32_t>(g.members.size()));
    // Bit 4 of the flags byte, already written above, decides for all members at once whether
    // names are present. With flags 3 no member carries one; with flags 4 each does.
    for (const GroupMember& m : g.members) AppendGroupMember(p, m, (g.flags & 4) != 0);
    U16(p, static_cast<uint32_t>(g.names.size()));
    for (const std::string& n : g.names) PutStr(p, n);
    U16(p, static_cast<uint32_t>(g.vars.size()));
    IntVarEntries(p, g.vars);
    return p;
}

// Wraps records already encoded by the Group record functions below. They are appended with no
// count or length, and the final zero byte closes the list, so a record's kind byte must not be 0.
Payload GroupDelta(uint32_t batch, const Payload& records) {
    Payload p;
    U64(p, 0);
    U32(p, batch);
    p.insert(p.end(), records.begin(), records.end());
    U8(p, 0);
    return p;
}

void GroupMemberAdd(Payload& p, const GroupMember* m) {
    U8(p, 1);
    // 255 announces that the member's fields follow. A null member gives just the two bytes 1, 0.
    U8(p, m ? 255 : 0);
    if (m) AppendGroupMember(p, *m, true);
}

void GroupNameAdd(Payload& p, const std::string* name) {
    U8(p, 3);
    U8(p, name ? 255 : 0);
    if (name) PutStr(p, *name);
}

void GroupIndexRecord(Payload& p, uint8_t kind, uint16_t index) {
    U8(p, kind);
    U16(p, index);
}

void GroupIndexValueRecord(Payload& p, uint8_t kind, uint16_t index, uint32_t value) {
    U8(p, kind);
    U16(p, index);
    // Kind 6 takes a 16-bit value and other kinds one byte: 300 is written as 01 2C for kind 6,
    // but as 2C alone otherwise.
    if (kind == 6)
        U16(p, value);
    else
        U8(p, value);
}

void GroupKindRecord(Payload& p, uint8_t kind) {
    U8(p, kind);
}

void GroupMemberUpdate(Payload& p, uint16_t index, const GroupMember& m) {
    U8(p, 11);
    U16(p, index);
    AppendGroupMember(p, m, false);
}

void GroupSetVar(Payload& p, uint16_t id, int32_t value) {
    U8(p, 12);
    U16(p, id);
    // Id 65535 ends the record right after the id, so value is ignored; GroupSetVarBits follows
    // the same rule.
    if (id != 65535) U32(p, static_cast<uint32_t>(value));
}

void GroupSetVarBits(Payload& p, uint16_t id, uint32_t value) {
    U8(p, 13);
    U16(p, id);
    if (id != 65535) U32(p, value);
}

// The pairs have no count in front, so they run to the end of the payload and nothing may be
// appended after them.
Payload GroupMemberVars(uint16_t index, bool clear, const IntVars& vars) {
    Payload p;
    U16(p, index);
    U8(p, clear ? 1 : 0);
    IntVarEntries(p, vars);
    return p;
}

Payload RankedGroupSnapshot(uint8_t slot, const RankedGroupRecord* g) {
    Payload p;
    U8(p, slot);
    // A null group leaves a payload of just the slot byte.
    if (!g) return p;
    U8(p, g->version);
    U8(p, g->flags);
    U32(p, g->id);
    U32(p, g->time);
    U16(p, static_cast<uint32_t>(g->members.size()));
    U8(p, static_cast<uint32_t>(g->names.size()));
    PutStr(p, g->name);
    // The version written at the start gates the later fields, here and per member. Version 3, for
    // example, writes each member's number and the settings, but not this field, nor the members'
    // extra and flag.
    if (g->version >= 4) U32(p, g->extra);
    U8(p, g->flagA ? 1 : 0);
    // The cast keeps the bit pattern of a signed value, so -1 is sent as 255.
    U8(p, static_cast<uint8_t>(g->a));
    U8(p, static_cast<uint8_t>(g->b));
    U8(p, static_cast<uint8_t>(g->c));
    U8(p, g->flagB ? 1 : 0);
    for (const RankedMember& m : g->members) {
        PutStr(p, m.name);
        U8(p, static_cast<uint8_t>(m.rank));
        if (g->version >= 2) U32(p, m.number);
        if (g->version >= 5) U16(p, m.extra);
        if (g->version >= 6) U8(p, m.flag ? 1 : 0);
    }
    for (const std::string& n : g->names) PutStr(p, n);
    if (g->version >= 3) {
        U16(p, static_cast<uint32_t>(g->settings.size()));
        for (const RankedSetting& s : g->settings) {
            // The type sits in the top two bits and the id in the low 30: type 2 with id 5 gives
            // 0x80000005. The type then selects the value's form: 32 bits, 64 bits or text.
            U32(p, static_cast<uint32_t>(s.type) << 30 | (s.id & 0x3FFFFFFF));
            if (s.type == 0) U32(p, static_cast<uint32_t>(s.value));
            if (s.type == 1) U64(p, static_cast<uint64_t>(s.value));
            if (s.type == 2) PutStr(p, s.text);
        }
    }
    return p;
}

Payload RankedGroupDelta(uint8_t slot, uint32_t batch, const Payload& records) {
    Payload p;
    U8(p, slot);
    U64(p, 0);
    U32(p, batch);
    p.insert(p.end(), records.begin(), records.end());
    U8(p, 0);
    return p;
}

void RankedTextRecord(Payload& p, uint8_t kind, std::string_view text, uint8_t marker) {
    U8(p, kind);
    U8(p, marker);
    // With a marker other than 255 the text is dropped and the record is two bytes long.
    if (marker == 255) PutStr(p, text);
}

void RankedMemberAddExtra(Payload& p, std::string_view name, uint16_t extra, uint8_t marker) {
    U8(p, 13);
    U8(p, marker);
    if (marker != 255) return;
    PutStr(p, name);
    U16(p, extra);
}

void RankedSetRank(Payload& p, uint16_t index, int8_t rank) {
    U8(p, 2);
    U16(p, index);
    U8(p, static_cast<uint8_t>(rank));
}

void RankedSettings(Payload& p, bool flagA, int8_t a, int8_t b, int8_t c, bool flagB) {
    U8(p, 4);
    U8(p, flagA ? 1 : 0);
    U8(p, static_cast<uint8_t>(a));
    U8(p, static_cast<uint8_t>(b));
    U8(p, static_cast<uint8_t>(c));
    U8(p, flagB ? 1 : 0);
}

void RankedIndexRecord(Payload& p, uint8_t kind, uint16_t index) {
    U8(p, kind);
    U16(p, index);
}

void RankedBits(Payload& p, uint8_t kind, uint32_t indexOrKey, uint32_t value, uint8_t first, uint8_t last) {
    U8(p, kind);
    // Kind 7 addresses its target by a 16-bit index, other kinds by a 32-bit key, so the record is
    // two bytes shorter for kind 7.
    if (kind == 7)
        U16(p, indexOrKey);
    else
        U32(p, indexOrKey);
    U32(p, value);
    U8(p, first);
    U8(p, last);
}

void RankedIntValue(Payload& p, uint32_t key, uint32_t value) {
    U8(p, 8);
    U32(p, key);
    U32(p, value);
}

void RankedLongValue(Payload& p, uint32_t key, uint64_t value) {
    U8(p, 9);
    U32(p, key);
    U64(p, value);
}

void RankedTextValue(Payload& p, uint32_t key, std::string_view text) {
    U8(p, 10);
    U32(p, key);
    PutStr(p, text);
}

void RankedName(Payload& p, std::string_view name, uint32_t number) {
    U8(p, 12);
    PutStr(p, name);
    U32(p, number);
}

void RankedMemberFlag(Payload& p, uint16_t index, bool flag) {
    U8(p, 14);
    U16(p, index);
    U8(p, flag ? 1 : 0);
}

Payload GroupChannelSnapshot(uint8_t slot, const GroupChannelRecord* c) {
    Payload p;
    U8(p, slot);
    if (!c) return p;
    U8(p, c->flags);
    // Without flag bit 4 the version is not sent and counts as 2, whatever the record holds. The
    // members' flag byte is then left out too, which keeps the payload consistent with its header.
    const uint8_t version = (c->flags & 4) != 0 ? c->version : 2;
    if ((c->flags & 4) != 0) U8(p, version);
    U64(p, 0);
    U64(p, c->id);
    PutStr(p, c->name);
    U8(p, c->flag ? 1 : 0);
    U8(p, static_cast<uint8_t>(c->a));
    U8(p, static_cast<uint8_t>(c->b));
    U16(p, static_cast<uint32_t>(c->members.size()));
    for (const ChannelMember& m : c->members) {
        PutStr(p, m.name);
        U8(p, static_cast<uint8_t>(m.rank));
        U16(p, m.number);
        if (version > 2) U8(p, m.flag ? 1 : 0);
    }
    return p;
}

// The batch number takes 64 bits here, against 32 in GroupDelta and RankedGroupDelta.
Payload GroupChannelDelta(uint8_t slot, uint64_t batch, const Payload& records) {
    Payload p;
    U8(p, slot);
    U64(p, 0);
    U64(p, batch);
    p.insert(p.end(), records.begin(), records.end());
    U8(p, 0);
    return p;
}

void ChannelMemberAdd(Payload& p, const ChannelMember& m, uint8_t marker) {
    U8(p, 1);
    U8(p, marker);
    if (marker != 255) return;
    PutStr(p, m.name);
    // Number comes before rank here, while GroupChannelSnapshot writes rank first; the two layouts
    // can't share a helper as they stand.
    U16(p, m.number);
    U8(p, static_cast<uint8_t>(m.rank));
    U64(p, m.id);
}

void ChannelMemberRemove(Payload& p, uint16_t index, uint8_t marker) {
    U8(p, 3);
    U16(p, index);
    U8(p, 0);
    U8(p, marker);
}

void ChannelSettings(Payload& p, std::string_view name, bool flag, int8_t a, int8_t b) {
    U8(p, 4);
    PutStr(p, name);
    U8(p, flag ? 1 : 0);
    U8(p, static_cast<uint8_t>(a));
    U8(p, static_cast<uint8_t>(b));
}

void ChannelMemberSet(Payload& p, uint16_t index, const ChannelMember& m) {
    U8(p, 5);
    // The zero byte precedes the index here, but follows it in ChannelMemberRemove.
    U8(p, 0);
    U16(p, index);
    U8(p, static_cast<uint8_t>(m.rank));
    U16(p, m.number);
    U64(p, m.id);
    PutStr(p, m.name);
    U8(p, m.flag ? 1 : 0);
}

}  // namespace gameserver

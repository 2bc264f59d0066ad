// Session payloads and the server list message, written from the wire
// layout, not from the client's readers.
#include "gameserver/session_packets.h"

#include <algorithm>

#include "gameserver/chat_packets.h"
#include "gameserver/wire_bytes.h"

namespace gameserver {

using namespace wire;

// Builds payloads as byte vectors and sends nothing itself: the message builders append their
// fields in wire order to a fresh Payload, the two Put helpers to the caller's. The CRC serves the
// identifier payload, the smart and optional text serve the server list. That list takes two
// steps: EncodeServerList lays out the whole message, then ServerListChunks cuts the finished
// bytes with no regard to field borders.
uint32_t Crc32Bitwise(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

Payload ServerQuery(uint32_t a, uint32_t b) {
    Payload p;
    U32(p, a);
    U32(p, b);
    return p;
}

Payload SetClientUid(const std::array<uint8_t, 24>& uid, uint32_t crcOffset) {
    Payload p(uid.begin(), uid.end());
    U32(p, Crc32Bitwise(uid.data(), uid.size()) + crcOffset);
    return p;
}

Payload MoveToServer(uint16_t nodeId, const std::string& host, uint16_t port, uint16_t alternatePort,
                     uint8_t returnFlag) {
    Payload p;
    U16(p, nodeId);
    PutStr(p, host);
    U16(p, port);
    U16(p, alternatePort);
    U8(p, returnFlag);
    return p;
}

// The host goes before the node id here, the reverse of MoveToServer.
Payload SetLobbyEndpoint(const std::string& host, uint16_t nodeId, uint16_t port, uint16_t alternatePort) {
    Payload p;
    PutStr(p, host);
    U16(p, nodeId);
    U16(p, port);
    U16(p, alternatePort);
    return p;
}

Payload LobbyLinkMessage(const std::string& text) {
    Payload p;
    PutStr(p, text);
    return p;
}

Payload SessionEnd(uint8_t reason) {
    // The braces make a vector holding one byte; with parentheses it would be `reason` zero bytes.
    return Payload{reason};
}

// 127 goes as 0x7F and 200 as 0x80C8. The top bit marks the long form, so 32767 is the largest
// value that fits.
void PutSmart(Payload& p, uint32_t value) {
    if (value < 128)
        U8(p, value);
    else
        U16(p, value | 0x8000);
}

void PutOptionalStr(Payload& p, const std::string& text) {
    if (text.empty()) {
        U8(p, 1);
        return;
    }
    U8(p, 0);
    PutStr(p, text);
}

Payload EncodeServerList(const ServerListMessage& m) {
    Payload p;
    U8(p, m.format);
    U8(p, m.full ? 1 : 0);
    if (m.full) {
        PutSmart(p, static_cast<uint32_t>(m.categories.size()));
        for (const ServerListCategoryRecord& c : m.categories) {
            PutSmart(p, c.id);
            PutOptionalStr(p, c.name);
        }
        PutSmart(p, m.minKey);
        PutSmart(p, m.maxKey);
        PutSmart(p, static_cast<uint32_t>(m.entries.size()));
        for (const ServerListEntryRecord& e : m.entries) {
            PutSmart(p, e.rawKey);
            U8(p, e.categoryIndex);
            U32(p, e.flags);
            PutSmart(p, e.alternativeId);
            // With id 0 neither the name nor its marker byte is written.
            if (e.alternativeId != 0) PutOptionalStr(p, e.alternativeName);
            PutOptionalStr(p, e.text1);
            PutOptionalStr(p, e.text2);
        }
        U32(p, m.valueWord);
    }
    // No count precedes the statuses, so they must stay the last part of the message. With `full`
    // false they follow the two head bytes directly.
    for (const ServerListStatus& s : m.statuses) {
        PutSmart(p, s.rawKey);
        U16(p, s.value);
    }
    return p;
}

std::vector<Payload> ServerListChunks(const Payload& message, size_t chunkBytes) {
    std::vector<Payload> chunks;
    // A size of 0 would never move `at` forward and the loop would not end.
    chunkBytes = std::max<size_t>(chunkBytes, 1);
    size_t at = 0;
    // The body runs once even for an empty message, which gives one chunk with only the flag 1.
    // Five bytes cut by 2 give chunks of 2, 2 and 1 bytes with flags 0, 0 and 1.
    do {
        const size_t n = std::min(chunkBytes, message.size() - at);
        Payload c;
        U8(c, at + n >= message.size() ? 1 : 0);
        c.insert(c.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
                 message.begin() + static_cast<std::ptrdiff_t>(at + n));
        chunks.push_back(std::move(c));
        at += n;
    } while (at < message.size());
    return chunks;
}

}  // namespace gameserver

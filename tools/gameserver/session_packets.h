// The loopback server's session payloads and the server list message, in
// the field order the client reads them: the query, the identifier with its
// CRC-32, the server move, the lobby endpoint, the second connection's
// message, the session ends, and the server list cut into chunks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

inline constexpr int32_t kServerQuery = 48, kSetClientUid = 53, kMoveToServer = 57, kLobbyLinkMessage = 66,
                         kSessionEnd = 86, kSessionRestart = 153, kSetLobbyEndpoint = 154,
                         kServerListChunk = 167, kSessionEndForget = 168;

// The CRC-32 of zlib, bit by bit.
uint32_t Crc32Bitwise(const uint8_t* bytes, size_t count);

Payload ServerQuery(uint32_t a, uint32_t b);
// The CRC of the identifier, plus `crcOffset` to send a wrong one.
Payload SetClientUid(const std::array<uint8_t, 24>& uid, uint32_t crcOffset = 0);
Payload MoveToServer(uint16_t nodeId, const std::string& host, uint16_t port, uint16_t alternatePort,
                     uint8_t returnFlag);
Payload SetLobbyEndpoint(const std::string& host, uint16_t nodeId, uint16_t port, uint16_t alternatePort);
Payload LobbyLinkMessage(const std::string& text);
Payload SessionEnd(uint8_t reason);

// A smart: one byte below 128, else two with the top bit set.
void PutSmart(Payload& p, uint32_t value);
// A marker byte 0 and the text; an empty text goes as marker 1 alone.
void PutOptionalStr(Payload& p, const std::string& text);

struct ServerListCategoryRecord {
    uint16_t id = 0;
    std::string name;
};
struct ServerListEntryRecord {
    uint16_t rawKey = 0;
    uint8_t categoryIndex = 0;
    uint32_t flags = 0;
    uint16_t alternativeId = 0;
    std::string alternativeName, text1, text2;
};
struct ServerListStatus {
    uint16_t rawKey = 0;
    uint16_t value = 0;  // 65535: unknown
};
struct ServerListMessage {
    uint8_t format = 2;
    bool full = true;
    std::vector<ServerListCategoryRecord> categories;
    uint16_t minKey = 0, maxKey = 0;
    std::vector<ServerListEntryRecord> entries;
    uint32_t valueWord = 0;
    std::vector<ServerListStatus> statuses;
};
Payload EncodeServerList(const ServerListMessage& m);
// The message as chunk payloads of at most `chunkBytes` message bytes each,
// the last with its flag 1.
std::vector<Payload> ServerListChunks(const Payload& message, size_t chunkBytes);

}  // namespace gameserver

// The server list the player chooses from: categories, entries keyed by raw
// key, and the status values. The server sends it as one message cut into
// chunks (server packet 167); the chunks are collected up to 20,000 bytes and
// the message is decoded when the last one arrives. A message that runs past
// its collected bytes changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers/vector.h"
#include "core/text/byte_buffer.h"
#include "net/protocol/server_packet_table.h"

namespace kel {

struct ServerListCategory {
    int32_t id = -1;
    std::string name;
};

// One entry of the world list: a host and its last ping, -1 when unknown.
struct WorldListEntry {
    const char* host = nullptr;
    int32_t ping = -1;
};

// A world of the list; its host is text 2, and its ping starts at 0 with
// each full list until the world pings measure it.
struct ServerListEntry : WorldListEntry {
    int32_t rawKey = 0;
    int32_t categoryIndex = 0;
    int32_t categoryId = -1;
    std::string categoryName;
    uint32_t flags = 0;
    int32_t alternativeCategoryId = 0;
    std::string alternativeName;
    int32_t number = 0;  // raw key + the list's min key
    std::string text1;
    std::string text2;
    int32_t status = -1;  // -1 until a status record sets it

    // The order of the sorting command for one key: negative when this entry
    // comes first in ascending order. A status of -1, a text 1 of "-" and an
    // extra of -1 or 1000 end up last in both directions.
    int32_t Compare(const ServerListEntry& other, int32_t keyKind, uint8_t descending) const;
};

struct ServerList {
    std::vector<ServerListCategory> categories;
    // Entries stay where they are: the sorted vector points at them.
    std::unordered_map<int32_t, std::unique_ptr<ServerListEntry>> entries;
    int32_t minKey = 0;
    int32_t maxKey = 0;
    int32_t entryCount = 0;
    uint32_t valueWord = 0;
    bool valid = false;
};

// What the server connector keeps of the list between messages. Main thread only.
struct ServerListState {
    static constexpr uint64_t kCollectLimit = 20000;

    ServerList list;
    std::vector<ServerListEntry*> sorted;  // by number, missing keys skipped
    int32_t iteration = 0;                 // the script commands' walk
    uint8_t flag = 0;                      // cleared after every message
    int64_t lastMessageMs = 0;
    std::unique_ptr<ByteBuffer> collect;  // only while a message is collected
    // Where the rebuild lists the worlds whose hosts the world pings measure.
    Vector<WorldListEntry*>* worlds = nullptr;

    // One chunk's bytes after its last flag; a last chunk decodes the message.
    void TakeChunk(bool last, const uint8_t* bytes, uint64_t count, int64_t nowMs);
    // Decodes a whole message into the list; false (the list unchanged) when
    // its fields run past its bytes. An entry whose category index is past
    // the categories names none (id -1, no name).
    bool ApplyMessage(const uint8_t* bytes, uint64_t count);
    void RebuildSorted();
};

inline constexpr int32_t kServerListChunkOpcode = 167;

// The chunk handler, on the list the connector holds (none: the chunk is
// read and dropped); `nowMs` is the monotonic clock in milliseconds.
void InstallServerListPacket(ServerPacketTable& handlers, std::function<ServerListState*()> state,
                             std::function<int64_t()> nowMs);

}  // namespace kel

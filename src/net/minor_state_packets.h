// The minor state packets: one to twenty-one bytes each, setting single values
// of the player state, the chat filters, the name lists, the login
// connection's status, the game login's timer and the record grid. Each
// reads its fields whole before it stores anything; none fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "net/protocol/server_packet_table.h"

namespace kel {

class ChangeTracker;
class ChatHistory;
class ChatNameList;
class LocalPlayerState;

// Rows of eight records the server fills cell by cell; the script commands
// read them.
struct GridRecord {
    int32_t kind = 0;
    int32_t second = 0;
    int32_t id = -1;
    std::array<int32_t, 4> values = {0, 0, 0, 0};
};
struct RecordGrid {
    static constexpr size_t kColumns = 8;
    // Grown to the row the server names; its byte bounds it at 256.
    std::vector<std::array<GridRecord, kColumns>> rows;
};

// Values with no other holder yet.
struct MinorServerState {
    uint8_t serverFlag = 0;  // the server's flag byte was 255
    RecordGrid grid;
};

struct MinorStatePacketServices {
    std::function<LocalPlayerState*()> playerState;
    ChatNameList* names = nullptr;
    std::function<ChatHistory*()> history;
    ChangeTracker* changes = nullptr;
    MinorServerState* state = nullptr;
    // The login connection's status value 1 to 3 (0 is the message status,
    // whose text is emptied with it).
    std::function<void(int32_t which, int32_t value)> loginStatus;
    // The game login's timer in client ticks.
    std::function<void(int32_t ticks)> gameTimer;
    std::function<int32_t()> clientState;
    // The interface change note.
    std::function<void()> noteServerChange;
};

inline constexpr int32_t kPlayerStateValueAOpcode = 169, kPlayerStateValueBOpcode = 161,
                         kServerFlagByteOpcode = 76, kLoginMessageStatusOpcode = 19,
                         kLoginStatus1Opcode = 131, kLoginStatus2Opcode = 3, kLoginStatus3Opcode = 163,
                         kChatFilterMode2Opcode = 74, kChatFilterModesOpcode = 138,
                         kNameListsReadyOpcode = 25, kGameTimerSetOpcode = 177, kSkippedTwoBytesOpcode = 115,
                         kRecordGridEntryOpcode = 28;
// The change tracker's stamps these packets set.
inline constexpr int32_t kNameListsStamp = 1, kPlayerStateStamp = 2, kRecordGridStamp = 6;

// Main thread only, like the packet step.
void InstallMinorStatePackets(ServerPacketTable& handlers, MinorStatePacketServices services);

}  // namespace kel

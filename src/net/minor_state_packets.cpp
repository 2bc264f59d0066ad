// The minor state packets' fields and the few rules past a plain store: the
// login status values the server may name, the timer's tick rate in the
// lobby, and the record grid's cleared cell.
#include "net/minor_state_packets.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/local_player_state.h"
#include "net/wire_fields.h"
#include "platform/client_state_listener.h"
#include "ui/change_tracker.h"

namespace kel {

using namespace wire;

namespace {

using Services = std::shared_ptr<MinorStatePacketServices>;

// The handlers call this after their store, and also when the holder was null and nothing was
// stored.
void Stamp(const Services& s, int32_t stamp) {
    if (s->changes) s->changes->StampChange(stamp);
}

// The value when the server may name it, else 3.
int32_t Known(int32_t b, std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    // Both ends of a range count, so a single value is written as a pair of equal bounds, such as
    // {38, 38}.
    for (const auto& [low, high] : ranges)
        if (b >= low && b <= high) return b;
    return 3;
}

void Status(const Services& s, int32_t which, int32_t value) {
    if (s->loginStatus) s->loginStatus(which, value);
}

}  // namespace

void InstallMinorStatePackets(ServerPacketTable& handlers, MinorStatePacketServices services) {
    // The handlers that need the services share this one copy, which lives as long as any of them
    // does. The raw pointers inside it are not owned and must outlive the handlers.
    const Services s = std::make_shared<MinorStatePacketServices>(std::move(services));

    handlers.Install(kPlayerStateValueAOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The cast makes the value signed: 0xFFFF on the wire becomes -1, not 65535.
        const auto value = static_cast<int16_t>(p.ReadU16());
        if (LocalPlayerState* state = s->playerState ? s->playerState() : nullptr) state->statValueA = value;
        Stamp(s, kPlayerStateStamp);
        return PacketResult::Done;
    });
    handlers.Install(kPlayerStateValueBOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t value = p.ReadU8();
        if (LocalPlayerState* state = s->playerState ? s->playerState() : nullptr) state->statValueB = value;
        Stamp(s, kPlayerStateStamp);
        return PacketResult::Done;
    });
    handlers.Install(kServerFlagByteOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t b = p.ReadU8();
        // The note goes out for every such packet, even when the flag keeps its value, and before
        // the store: a callee that reads serverFlag here still sees the old one.
        if (s->noteServerChange) s->noteServerChange();
        if (s->state) s->state->serverFlag = b == 255 ? 1 : 0;
        return PacketResult::Done;
    });
    handlers.Install(kLoginMessageStatusOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        Status(s, 0, Known(p.ReadU8(), {{2, 4}}));
        return PacketResult::Done;
    });
    handlers.Install(kLoginStatus1Opcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The gaps matter: 10 and 20 pass as sent, while 11 to 19 fall between two ranges and
        // become 3.
        Status(s, 1, Known(p.ReadU8(), {{2, 10}, {20, 21}, {30, 34}, {38, 38}}));
        return PacketResult::Done;
    });
    handlers.Install(kLoginStatus2Opcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        Status(s, 2, Known(p.ReadU8(), {{2, 3}, {20, 21}}));
        return PacketResult::Done;
    });
    handlers.Install(kLoginStatus3Opcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        Status(s, 3, Known(p.ReadU8(), {{2, 8}}));
        return PacketResult::Done;
    });
    handlers.Install(kChatFilterMode2Opcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t mode = p.ReadU8();
        if (s->names) s->names->filterMode2 = mode;
        return PacketResult::Done;
    });
    handlers.Install(kChatFilterModesOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The wire carries the two modes in reverse, the one for modes[1] first, so swapping these
        // reads would exchange the filters.
        const int32_t third = ReadU8Neg(p);
        const int32_t first = p.ReadU8();
        if (ChatHistory* history = s->history ? s->history() : nullptr) {
            history->modes[1] = third;
            history->modes[0] = first;
        }
        return PacketResult::Done;
    });
    handlers.Install(kNameListsReadyOpcode, [s](ByteBuffer&, int32_t, IsaacCipher*) {
        if (s->names) s->names->listsReady = 1;
        Stamp(s, kNameListsStamp);
        return PacketResult::Done;
    });
    handlers.Install(kGameTimerSetOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t v = p.ReadU16();
        // The lobby counts the timer at its own, slower rate.
        const bool lobby = s->clientState && s->clientState() == client_state::kLobby;
        // Multiplying first keeps the half tick: v = 3 gives 75 / 10 = 7 in the lobby, where 25 /
        // 10 taken first would give 6. Elsewhere, or without a clientState service, it gives 90.
        // The largest v, 65535, stays far inside int32_t.
        if (s->gameTimer) s->gameTimer(lobby ? v * 25 / 10 : v * 30);
        Stamp(s, kPlayerStateStamp);
        return PacketResult::Done;
    });
    handlers.Install(kSkippedTwoBytesOpcode, [](ByteBuffer& p, int32_t, IsaacCipher*) {
        SkipTo(p, 2);
        return PacketResult::Done;
    });
    handlers.Install(kRecordGridEntryOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const size_t row = p.ReadU8();
        const size_t column = p.ReadU8();
        const int32_t c = p.ReadU8();
        GridRecord record;
        // Zero ends the packet after three bytes. The record then keeps its defaults, id -1 and
        // the rest 0, and storing it is what clears the cell.
        if (c != 0) {
            // The low three bits are the kind and the upper five the second value: c = 43 gives
            // kind 3 and second 5.
            record.kind = c & 7;
            record.second = c >> 3;
            record.id = p.ReadU16();
            for (int32_t& v : record.values) v = static_cast<int32_t>(p.ReadU32());
        }
        // Each row has a fixed eight cells, so column 8 would index past the array. The refusal
        // leaves both the grid and the stamp untouched.
        if (column >= RecordGrid::kColumns) {
            Refusals().Log("Server packet 28: column %zu of the record grid does not exist; ignored", column);
            return PacketResult::Done;
        }
        if (s->state) {
            RecordGrid& grid = s->state->grid;
            // Row 5 on an empty grid makes six rows, the new ones holding default records. A lower
            // row never shrinks the grid, and growth may move the rows, so references to them must
            // not be kept across packets.
            if (grid.rows.size() <= row) grid.rows.resize(row + 1);
            grid.rows[row][column] = record;
        }
        Stamp(s, kRecordGridStamp);
        return PacketResult::Done;
    });
}

}  // namespace kel

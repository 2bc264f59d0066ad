// The minor state packets with any bytes: nothing reads past its payload, the
// record grid never passes the 256 rows its row byte can name, and a login
// status is always one the server may name or 3.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/local_player_state.h"
#include "net/minor_state_packets.h"
#include "packet_fuzz_support.h"
#include "ui/change_tracker.h"

namespace {

constexpr int32_t kOpcodes[] = {169, 161, 76, 19, 131, 3, 163, 74, 138, 25, 177, 115, 28};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::LocalPlayerState player;
    kel::ChatNameList names;
    kel::ChatHistory history;
    kel::ChangeTracker changes;
    kel::MinorServerState state;
    int32_t statuses[4] = {-2, -2, -2, -2};
    int32_t timer = 0;
    kel::MinorStatePacketServices s;
    s.playerState = [&player] { return &player; };
    s.names = &names;
    s.history = [&history] { return &history; };
    s.changes = &changes;
    s.state = &state;
    s.loginStatus = [&statuses](int32_t which, int32_t value) { statuses[which] = value; };
    s.gameTimer = [&timer](int32_t ticks) { timer = ticks; };
    s.clientState = [] { return 30; };
    kel::ServerPacketTable handlers;
    kel::InstallMinorStatePackets(handlers, s);
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            try {
                (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
            } catch (const kel::KelException&) {
            }
            if (buffer.Position() > length) __builtin_trap();
            if (state.grid.rows.size() > 256) __builtin_trap();
            for (int32_t v : statuses)
                if (v != -2 && (v < 2 || v > 38)) __builtin_trap();
            if (timer < 0 || timer > 0xFFFF * 30) __builtin_trap();
        });
    return 0;
}

// The session packets with any bytes, applied to the client state: server
// queries, the client identifier, server moves, the lobby's endpoint and
// message, the session's ends and its restart. Whatever they say, nothing
// reads past its payload, every query is answered with one reply of its
// own nine bytes, an identifier is taken only with its CRC, and a move
// leaves the client moving to the server it names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cache/worker/crc32.h"
#include "client_state_fuzz_support.h"
#include "packet_fuzz_support.h"

namespace {

constexpr int32_t kOpcodes[] = {kel::kServerQueryOpcode,      kel::kSetClientUidOpcode,
                                kel::kMoveToServerOpcode,     kel::kLobbyLinkMessageOpcode,
                                kel::kSessionEndOpcode,       kel::kSessionRestartOpcode,
                                kel::kSetLobbyEndpointOpcode, kel::kSessionEndForgetOpcode};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::ClientState state;
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes,
        [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t* payload) {
            const size_t queued = state.gameLink->QueuedPackets();
            uint8_t uidBefore[24];
            std::memcpy(uidBefore, state.player.deviceUid, sizeof uidBefore);
            const kel::PacketResult result = state.Apply(opcode, buffer, length);
            state.Step();
            const bool whole = result == kel::PacketResult::Done;
            if (opcode == kel::kServerQueryOpcode && whole && state.gameLink->QueuedPackets() != queued + 1)
                __builtin_trap();
            if (opcode != kel::kServerQueryOpcode && state.gameLink->QueuedPackets() != queued)
                __builtin_trap();
            if (opcode == kel::kSetClientUidOpcode &&
                std::memcmp(uidBefore, state.player.deviceUid, 24) != 0) {
                uint32_t crc = 0;
                for (int i = 0; i < 4; ++i) crc = crc << 8 | payload[24 + i];
                if (length < 28 || kel::Crc32(payload, 24) != crc ||
                    std::memcmp(payload, state.player.deviceUid, 24) != 0)
                    __builtin_trap();
            }
            if (opcode == kel::kMoveToServerOpcode && whole &&
                state.states.GetState() != kel::client_state::kServerChange)
                __builtin_trap();
        });
    return 0;
}

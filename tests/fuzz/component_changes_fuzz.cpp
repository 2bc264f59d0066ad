// The component change packets and the bound interface opens with any bytes:
// whatever they say, nothing reads past its payload, every record the change
// log holds is of a kind the replay knows, and the counter moves at most once
// a packet.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/component_change_packets.h"
#include "net/sub_interface_packets.h"
#include "packet_fuzz_support.h"
#include "script/component_change_log.h"

namespace {

constexpr int32_t kOpcodes[] = {181, 116, 189, 62, 43,  100, 151, 180, 130, 103, 140, 109, 112, 158, 72,
                                79,  183, 31,  63, 108, 184, 165, 94,  135, 61,  102, 26,  121, 35};

bool KnownKind(int32_t kind) {
    return (kind >= 3 && kind <= 15) || kind == 17 || kind == 18 || kind == 20 || kind == 21;
}

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::ComponentChangeLog log;
    kel::ComponentChangePacketServices changes;
    changes.changeLog = [&log] { return &log; };
    changes.localPlayerIndex = [] { return 3; };
    changes.sceneBase = [](int32_t& x, int32_t& z) {
        x = 3200;
        z = 3200;
        return true;
    };
    changes.itemView = [](int32_t, kel::ItemViewValues&) { return true; };
    changes.setModelZoom = [](uint32_t, int32_t) {};
    int32_t root = -1;
    kel::SubInterfacePacketServices links;
    links.table = [] { return static_cast<kel::SubInterfaces*>(nullptr); };
    links.noteServerChange = [&log] { ++log.updateCounter; };
    links.setRoot = [&root](int32_t id) { root = id; };
    kel::ServerPacketTable handlers;
    kel::InstallComponentChangePackets(handlers, changes);
    kel::InstallSubInterfacePackets(handlers, links);
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            const uint32_t before = log.updateCounter;
            try {
                (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
            } catch (const kel::KelException&) {
            }
            if (buffer.Position() > length) __builtin_trap();
            if (log.updateCounter > before + 1) __builtin_trap();
            for (const auto& key : log.ImmediateKeys())
                if (!KnownKind(key.first)) __builtin_trap();
            if (root > 0xFFFF) __builtin_trap();
        });
    return 0;
}

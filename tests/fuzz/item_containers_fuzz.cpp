// The item container packets with any bytes: full contents, slot updates and
// removals. Whatever they say, nothing reads past its payload, a container's
// slots never pass what a smart slot number can reach, the store's slots and
// parameter maps stay within its budget and the store stays findable by key.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/item_containers.h"
#include "packet_fuzz_support.h"
#include "ui/change_tracker.h"

namespace {

constexpr int32_t kOpcodes[] = {6, 16, 65};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::ItemContainerStore store;
    kel::ChangeTracker changes;
    kel::ServerPacketTable handlers;
    kel::InstallItemContainerPackets(handlers, {[&] { return &store; }, &changes, [](int32_t id) { return id % 64; }});
    kel::fuzz::ForEachPacket(data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length,
                                                       const uint8_t* payload) {
        int32_t id = -1;
        if (length >= 3) id = opcode == 65 ? payload[0] << 8 | static_cast<uint8_t>(payload[1] - 128)
                                           : payload[0] << 8 | payload[1];
        try {
            (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
        } catch (const kel::KelException&) {
        }
        if (buffer.Position() > length) __builtin_trap();
        if (store.HeldBytes() > kel::ItemContainerStore::kMaxHeldBytes) __builtin_trap();
        if (id >= 0)
            for (int32_t variant = 0; variant < 2; ++variant)
                if (const kel::ItemContainer* c = store.Find(id, variant);
                    c && (c->slots.size() > 32768 || c->slotParams.size() > 32768))
                    __builtin_trap();
    });
    return 0;
}

// The server's sub-interface packets in any order and with any fields: opens,
// closes, moves and the root hook over a real table and cache of four small
// groups. The table must stay whole: no interface shown inside itself, no
// host holding a closing entry, every hook pass ending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/sub_interface_packets.h"
#include "ui/component_factory.h"
#include "ui/interface_cache.h"
#include "ui/sub_interfaces.h"

namespace {

// A top-level container and two containers under it, as hand-typed records.
const uint8_t kTail[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kRootHead[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0x32, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0};
const uint8_t kHostHead[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

kel::ByteBuffer Record(const uint8_t* head, size_t headSize) {
    kel::ByteBuffer buffer(headSize + sizeof kTail);
    buffer.WriteBytes(head, headSize);
    buffer.WriteBytes(kTail, sizeof kTail);
    buffer.SetPosition(0);
    return buffer;
}

class Host final : public kel::SubInterfaceHost {
public:
    void LayoutComponents(const std::vector<kel::ComponentEntry>&, int32_t, int32_t, bool) override {}
    void DispatchHookNow(const kel::ComponentRef&, const kel::ComponentHook&) override {}
    void RunLoadHooks(int32_t) override {}
    void DropMaskOverrides(int32_t) override {}
    void DropMenuEntries(int32_t) override {}
    int32_t ChangeLogCounter() const override { return 0; }
    void RestartModelAnimation(kel::InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override { return 0; }
    bool RootGroupLoaded() const override { return true; }
    bool SendClientPacket(int32_t, const std::vector<uint8_t>&) override { return false; }
};

const std::vector<std::vector<kel::ByteBuffer>>& Files() {
    static const std::vector<std::vector<kel::ByteBuffer>> files = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        std::vector<std::vector<kel::ByteBuffer>> made(4);
        for (auto& group : made) {
            group.push_back(Record(kRootHead, sizeof kRootHead));
            group.push_back(Record(kHostHead, sizeof kHostHead));
            group.push_back(Record(kHostHead, sizeof kHostHead));
        }
        return made;
    }();
    return files;
}

// Component ids of the groups' hosts, picked by a byte, so that the input
// reaches real hosts more often than not; the low bits of larger ids pass.
uint32_t HostId(uint8_t pick) { return pick < 0xf0 ? static_cast<uint32_t>((pick >> 2 & 3) << 16 | (pick & 3)) : pick; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host host;
    kel::InterfaceCache cache(&Files(), kel::MakeComponentFactory(nullptr));
    kel::SubInterfaces table;
    table.Attach(&cache, &host);
    kel::ServerPacketTable handlers;
    kel::InstallSubInterfacePackets(handlers, {[&] { return &table; }, nullptr, nullptr, nullptr, {}});

    const int32_t opcodes[4] = {kel::kOpenInterfaceOpcode, kel::kCloseInterfaceOpcode, kel::kMoveInterfaceOpcode,
                                kel::kRootInterfaceHookOpcode};
    size_t at = 0;
    while (at + 3 <= size) {
        const int32_t opcode = opcodes[data[at] & 3];
        const int32_t length = kel::FindServerPacketKind(opcode)->size;
        std::vector<uint8_t> payload(static_cast<size_t>(length), 0);
        // Shaped fields: the interface id, the host and the destination.
        const uint32_t first = HostId(data[at + 1]), second = HostId(data[at + 2]);
        at += 3;
        for (size_t i = 0; i < payload.size() && at < size; ++i) payload[i] = data[at++];
        if (opcode == kel::kOpenInterfaceOpcode) {
            payload[0] = 0;
            payload[1] = static_cast<uint8_t>(first >> 16);
            for (int b = 0; b < 4; ++b) payload[11 + b] = static_cast<uint8_t>(second >> (8 * b));
        } else if (opcode == kel::kCloseInterfaceOpcode) {
            const uint8_t order[4] = {1, 0, 3, 2};
            for (int b = 0; b < 4; ++b) payload[b] = static_cast<uint8_t>(first >> (8 * order[b]));
        } else if (opcode == kel::kMoveInterfaceOpcode) {
            for (int b = 0; b < 4; ++b) payload[b] = static_cast<uint8_t>(first >> (24 - 8 * b));
            for (int b = 0; b < 4; ++b) payload[4 + b] = static_cast<uint8_t>(second >> (8 * b));
        }
        kel::ByteBuffer buffer(payload.size());
        if (!payload.empty()) buffer.WriteBytes(payload.data(), payload.size());
        buffer.SetPosition(0);
        (*handlers.Handler(opcode))(buffer, length, nullptr);

        for (const auto& [hostId, entry] : table.Entries()) {
            if (entry->hostId != hostId || entry->state != kel::SubInterface::kOpen) __builtin_trap();
            // Nothing the host lies in, through any chain of hosts, is the
            // interface itself.
            std::vector<int32_t> around = {static_cast<int32_t>(hostId >> 16)};
            for (size_t next = 0; next < around.size(); ++next) {
                if (around[next] == entry->interfaceId) __builtin_trap();
                for (const auto& [key, other] : table.Entries()) {
                    if (other->interfaceId != around[next]) continue;
                    bool seen = false;
                    for (int32_t id : around) seen |= id == other->HostInterfaceId();
                    if (!seen) around.push_back(other->HostInterfaceId());
                }
            }
        }
    }
    table.CloseAll();
    if (table.Count() != 0) __builtin_trap();
    return 0;
}

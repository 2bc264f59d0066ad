// Reading the sub-interface packets' mixed byte orders and handing them to
// the sub-interface table.
#include "net/sub_interface_packets.h"

#include <memory>

#include "ui/interface_cache.h"
#include "ui/sub_interfaces.h"

namespace kel {

namespace {

uint32_t ReadU32Le(ByteBuffer& payload) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{payload.ReadU8()} << (8 * i);
    return value;
}

// Bytes 1, 0, 3, 2 of the value (0 least significant) in that order.
uint32_t ReadU32B1B0B3B2(ByteBuffer& payload) {
    const uint32_t b1 = payload.ReadU8(), b0 = payload.ReadU8(), b3 = payload.ReadU8(), b2 = payload.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

// The byte on the wire is 128 minus the value.
uint8_t ReadU8From128(ByteBuffer& payload) { return static_cast<uint8_t>(128 - payload.ReadU8()); }

void Note(const std::function<void()>& call) {
    if (call) call();
}

}  // namespace

void InstallSubInterfacePackets(ServerPacketTable& handlers, SubInterfacePacketServices services) {
    auto shared = std::make_shared<SubInterfacePacketServices>(std::move(services));

    handlers.Install(kOpenInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const int32_t interfaceId = payload.ReadU16();
        payload.SetPosition(10);
        const int32_t kind = ReadU8From128(payload);
        const uint32_t hostId = ReadU32Le(payload);
        payload.SetPosition(23);
        SubInterfaces* table = shared->table ? shared->table() : nullptr;
        if (!table || !table->Host()->RootGroupLoaded()) return PacketResult::Retry;
        LoadStatus status = LoadStatus::kNotYet;
        table->Cache()->GetGroup(status, interfaceId, 0);
        if (status != LoadStatus::kReady) return PacketResult::Invalid;
        Note(shared->noteServerChange);
        table->Open(std::make_shared<SubInterface>(interfaceId, hostId, kind), false);
        Note(shared->leaveTargetMode);
        return PacketResult::Done;
    });

    handlers.Install(kCloseInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const uint32_t hostId = ReadU32B1B0B3B2(payload);
        Note(shared->noteServerChange);
        if (SubInterfaces* table = shared->table ? shared->table() : nullptr) table->CloseOnHost(hostId, true, false);
        Note(shared->leaveTargetMode);
        return PacketResult::Done;
    });

    handlers.Install(kMoveInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const uint32_t from = payload.ReadU32();
        const uint32_t to = ReadU32Le(payload);
        Note(shared->noteServerChange);
        if (SubInterfaces* table = shared->table ? shared->table() : nullptr) table->MoveFromServer(from, to);
        return PacketResult::Done;
    });

    handlers.Install(kRootInterfaceHookOpcode, [shared](ByteBuffer&, int32_t, IsaacCipher*) {
        SubInterfaces* table = shared->table ? shared->table() : nullptr;
        if (table && table->Host()->RootInterfaceId() != -1)
            table->RaiseGroupHook(table->Host()->RootInterfaceId(), SubInterfaces::kServerTreeHook);
        return PacketResult::Done;
    });
}

}  // namespace kel

// Reading the sub-interface packets' mixed byte orders and handing them to
// the sub-interface table.
#include "net/sub_interface_packets.h"

#include <memory>
#include <utility>

#include "net/wire_fields.h"
#include "ui/interface_cache.h"
#include "ui/interface_component.h"

namespace kel {

using namespace wire;

namespace {

// Calling an empty std::function throws, so a service that was left unset is skipped here.
void Note(const std::function<void()>& call) {
    if (call) call();
}

// A packed tile: level in bits 28-29, x and z 14 bits each; all ones is no tile.
void UnpackTile(uint32_t tile, int32_t& level, int32_t& x, int32_t& z) {
    // This has to be tested first: all ones would otherwise unpack as level 3, tile 16383, 16383.
    // As an example of a real tile, 0x13200C80 gives level 1, x 3200 and z 3200.
    if (tile == 0xFFFFFFFFu) {
        level = -1;
        x = z = 0;
        return;
    }
    level = static_cast<int32_t>(tile >> 28 & 3);
    x = static_cast<int32_t>(tile >> 14 & 0x3FFF);
    z = static_cast<int32_t>(tile & 0x3FFF);
}

using Services = std::shared_ptr<SubInterfacePacketServices>;

// The steps every open shares once its fields are read: wait for the root,
// refuse a group that failed, then attach the link the packet describes.
template <typename Make>
PacketResult OpenLink(const Services& s, int32_t interfaceId, Make make) {
    // Retry is returned before anything is noted, built or opened, so a later attempt finds
    // nothing half done.
    SubInterfaces* table = s->table ? s->table() : nullptr;
    if (!table || !table->Host()->RootGroupLoaded()) return PacketResult::Retry;
    LoadStatus status = LoadStatus::kNotYet;
    table->Cache()->GetGroup(status, interfaceId, 0);
    // Any status but kReady ends the open here, with no change noted and target mode left as it
    // was.
    if (status != LoadStatus::kReady) return PacketResult::Invalid;
    Note(s->noteServerChange);
    // The link is built only now, so a retried or refused open never makes one. Because make runs
    // before OpenLink returns, the handlers' lambdas can capture their locals by reference.
    table->Open(make(), false);
    Note(s->leaveTargetMode);
    return PacketResult::Done;
}

// Builds a bound link with its own copy of the existence check. The caller must still fill in the
// fields that belong to the trigger; the others keep their defaults.
std::shared_ptr<TargetSubInterface> Target(const Services& s, int32_t interfaceId, uint32_t hostId,
                                           int32_t kind, int32_t trigger) {
    return std::make_shared<TargetSubInterface>(interfaceId, hostId, kind, trigger, s->targetExists);
}

}  // namespace

void InstallSubInterfacePackets(ServerPacketTable& handlers, SubInterfacePacketServices services) {
    // The handlers outlive this call, so they share one copy of the services, which lives until
    // the last of them is dropped.
    const Services shared = std::make_shared<SubInterfacePacketServices>(std::move(services));

    handlers.Install(kOpenInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        // Each field is read into a local in wire order. Reading them inside an argument list
        // would leave their order to the compiler, and each read depends on where the one before
        // it stopped.
        const int32_t interfaceId = payload.ReadU16();
        SkipTo(payload, 10);
        const int32_t kind = ReadU8Sub(payload);
        const uint32_t hostId = ReadU32Le(payload);
        SkipTo(payload, 23);
        return OpenLink(shared, interfaceId,
                        [&] { return std::make_shared<SubInterface>(interfaceId, hostId, kind); });
    });

    handlers.Install(kOpenPlayerInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        SkipTo(payload, 4);
        const int32_t kind = ReadU8Sub(payload);
        const int32_t interfaceId = ReadU16Le(payload);
        SkipTo(payload, 11);
        const int32_t player = payload.ReadU16();
        const uint32_t hostId = ReadU32Inverse(payload);
        SkipTo(payload, 25);
        // The player index is set before the link reaches Open, so the table never receives a
        // player link with the default -1.
        return OpenLink(shared, interfaceId, [&] {
            auto link = Target(shared, interfaceId, hostId, kind, kPlayerTrigger);
            link->playerIndex = player;
            return link;
        });
    });

    handlers.Install(kOpenNpcInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        SkipTo(payload, 4);
        const int32_t interfaceId = payload.ReadU16();
        SkipTo(payload, 18);
        const int32_t kind = ReadU8Sub(payload);
        const uint32_t hostId = ReadU32Le(payload);
        const int32_t npc = payload.ReadU16();
        // Same pattern as the player packet, but only npcIndex is filled; trigger tells which of
        // the target fields counts.
        return OpenLink(shared, interfaceId, [&] {
            auto link = Target(shared, interfaceId, hostId, kind, kNpcTrigger);
            link->npcIndex = npc;
            return link;
        });
    });

    handlers.Install(kOpenSceneryInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const int32_t kind = ReadU8Sub(payload);
        SkipTo(payload, 5);
        const int32_t locId = static_cast<int32_t>(ReadU32Le(payload));
        const uint32_t hostId = ReadU32Le(payload);
        SkipTo(payload, 21);
        const uint32_t tile = ReadU32Inverse(payload);
        const int32_t interfaceId = ReadU16LeLowAdd(payload);
        // Bit 7 announces a transform block, but the packet ends before one
        // could follow: the placement stays the identity.
        const uint8_t shapeByte = ReadU8Add(payload);
        SkipTo(payload, 32);
        return OpenLink(shared, interfaceId, [&] {
            auto link = Target(shared, interfaceId, hostId, kind, kSceneryTrigger);
            SceneryTarget& target = link->scenery;
            // For a packet without a tile this stores level -1 and tile 0, 0.
            UnpackTile(tile, target.level, target.tileX, target.tileZ);
            // Bits 0-1 are the rotation and bits 2-6 the shape: 0x29 gives rotation 1 and shape
            // 10. The masks keep bit 7 out of both values.
            target.rotation = shapeByte & 3;
            target.shape = shapeByte >> 2 & 0x1F;
            target.id = locId;
            return link;
        });
    });

    handlers.Install(kOpenGroundItemInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        SkipTo(payload, 4);
        const int32_t item = payload.ReadU16();
        const int32_t kind = ReadU8Add(payload);
        const uint32_t hostId = ReadU32Middle(payload);
        SkipTo(payload, 19);
        const uint32_t tile = ReadU32Middle(payload);
        SkipTo(payload, 27);
        const int32_t interfaceId = payload.ReadU16();
        return OpenLink(shared, interfaceId, [&] {
            auto link = Target(shared, interfaceId, hostId, kind, kGroundItemTrigger);
            // UnpackTile writes whole tiles as integers, so x and z go through locals before they
            // are scaled to the link's float fields.
            int32_t x = 0, z = 0;
            UnpackTile(tile, link->itemLevel, x, z);
            link->itemId = item;
            // A tile is 512 fine units wide, so tile 3200 starts at 1638400. The largest tile,
            // 16383, gives 8388096, which a float still holds exactly.
            link->itemX = static_cast<float>(x * 512);
            link->itemZ = static_cast<float>(z * 512);
            return link;
        });
    });

    handlers.Install(kSetRootInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const int32_t interfaceId = ReadU16LeLowAdd(payload);
        SkipTo(payload, 19);
        Note(shared->noteServerChange);
        // Unlike an open, this packet never asks for a retry. Without a table, or with a group
        // that is not ready, only the animation restart is skipped, and the root is still set
        // below.
        if (SubInterfaces* table = shared->table ? shared->table() : nullptr) {
            LoadStatus status = LoadStatus::kNotYet;
            const InterfaceGroupRef& group = table->Cache()->GetGroup(status, interfaceId, 0);
            // The new root's models start their animations afresh.
            if (status == LoadStatus::kReady && group)
                for (const ComponentEntry& entry : group->components)
                    if (entry.component && entry.component->type == 6)
                        table->Host()->RestartModelAnimation(*entry.component);
        }
        if (shared->setRoot) shared->setRoot(interfaceId);
        return PacketResult::Done;
    });

    // With no table there is nothing to close, but the change is still noted, target mode still
    // ends and the packet counts as done.
    handlers.Install(kCloseInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const uint32_t hostId = ReadU32Inverse(payload);
        Note(shared->noteServerChange);
        if (SubInterfaces* table = shared->table ? shared->table() : nullptr)
            table->CloseOnHost(hostId, true, false);
        Note(shared->leaveTargetMode);
        return PacketResult::Done;
    });

    // A move is noted as a server change like an open or close, but it leaves target mode running.
    handlers.Install(kMoveInterfaceOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        const uint32_t from = payload.ReadU32();
        const uint32_t to = ReadU32Le(payload);
        Note(shared->noteServerChange);
        if (SubInterfaces* table = shared->table ? shared->table() : nullptr) table->MoveFromServer(from, to);
        return PacketResult::Done;
    });

    // This packet reads no payload and notes no change. A root id of -1 means there is no root, so
    // no hook is raised.
    handlers.Install(kRootInterfaceHookOpcode, [shared](ByteBuffer&, int32_t, IsaacCipher*) {
        SubInterfaces* table = shared->table ? shared->table() : nullptr;
        if (table && table->Host()->RootInterfaceId() != -1)
            table->RaiseGroupHook(table->Host()->RootInterfaceId(), SubInterfaces::kServerTreeHook);
        return PacketResult::Done;
    });
}

}  // namespace kel

// The actors' ties to the rest of the client: ground heights from the world
// state, animation sets and NPC types from the definition registry, the body
// slots of a player's kit, the frame clock; and the actor packets' handlers.
#pragma once

#include <cstdint>

namespace kel {

class MyrApp;
class ServerPacketTable;

// Fills the world's ActorServices; safe to call again after a restart.
void WireActorServices(MyrApp& app);
void InstallActorPacketHandlers(MyrApp& app, ServerPacketTable& handlers);
// Points the actors at the kit and appearance configurations of the
// registry's start-up records, read anew when those records change.
void RefreshAppearanceConfiguration(MyrApp& app);
// The frame's half of the appearances: a deferred look is applied again
// once its server cycle is settled, then dropped.
void ApplySettledAppearances(MyrApp& app, uint32_t frame);

}  // namespace kel

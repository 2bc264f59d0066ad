// The validity answer of a sub-interface bound to something in the world:
// while its NPC, player, scenery object or ground item is still there, the
// interface's trigger script runs with that entity bound, once each time
// the walk asks (once a tick); once it is gone the walk closes it.
#pragma once

namespace kel {

class MyrApp;
class TargetSubInterface;

// Main thread only. False once the bound entity no longer exists.
bool RunBoundTrigger(MyrApp& app, const TargetSubInterface& link);

}  // namespace kel

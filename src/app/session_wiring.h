// What the session packets and the server list packet do to the running
// client: the login flow ends, restarts or moves the session, the connector
// takes the endpoints and the list, the "player" group the identifier.
#pragma once

namespace kel {

class MyrApp;

// Called once the packet handlers exist; the login flow, the connector and
// the groups are looked up at each packet, as they may come later or anew.
void InstallSessionWiring(MyrApp& app);

}  // namespace kel

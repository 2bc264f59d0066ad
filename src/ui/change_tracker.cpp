// The tracker's reset on the client states that start afresh.
#include "ui/change_tracker.h"

namespace kel {

void ChangeTracker::OnStateChanged(int32_t, int32_t newState) {
    if (newState != client_state::kLoginScreen && newState != client_state::kLobby) return;
    for (Ring& ring : rings) ring.count = 0;
    for (Stamp& stamp : stamps) stamp.tick = 0;
}

}  // namespace kel

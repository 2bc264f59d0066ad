// Small client-state listeners.
#include "app/state_listeners.h"

namespace kel {

void StateValueDefaults::OnStateChanged(int32_t, int32_t newState) {
    if (newState == client_state::kLoginSecondConnection)
        values = {0, 0, 10, -3, -2, -2, -2, -2};
    else if (newState == client_state::kLoginScreen)
        values[2] = 0;
}

void AudioNameList::OnStateChanged(int32_t, int32_t) {
    names.clear();
}

}  // namespace kel

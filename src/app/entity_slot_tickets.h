// The animation slots' cycle tickets over the world's cycle ticket registry,
// installed when the registry is made.
#pragma once

namespace kel {

void InstallEntitySlotTickets();

}  // namespace kel

// Pieces of the application's first start-up step: the main thread's block
// pools and the opening of the launcher link with its bounded wait for the
// handshake. MyrApp::Start strings them together inside its crash guard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/launcher/launcher_connection.h"

namespace kel {

// The main thread's 256-byte pools, then its other thread-local pools and the
// shared pools, in their fixed order. Once per process; later calls do nothing.
void CreateFirstStepBlockPools();

// How long the first step waits for the launcher's handshake.
inline constexpr uint32_t kLauncherWaitMs = 20000;

// Builds the connection for `launcherId` (an earlier one in `connection` is
// destroyed first), starts its reading and then its writing end and waits up
// to `waitMs` for the link. A failure, a lost link or a refused handshake ends
// the wait at once. On anything but a link the connection is destroyed,
// `error` says why in one line and the result is false; `*endedByLauncher`
// tells a handshake that told the client to end from a failure.
bool OpenLauncherLink(LauncherHost& host, uint64_t launcherId, uint32_t waitMs,
                      std::unique_ptr<LauncherConnection>& connection, std::string& error,
                      bool* endedByLauncher = nullptr);

}  // namespace kel

// What the application gives the login flow: the connector's endpoints, the
// login key of the preferences, the client facts the blocks copy, the
// update client's archive readiness, and the direct login of a local run.
#pragma once

#include <string>

namespace kel {

class MyrApp;

// Called once after the start-up made the login flow and the connector.
// False, with `error` set, when a named login key cannot be read.
bool WireLoginFlow(MyrApp& app, std::string& error);

// The social sign-in (the script command's work): the one-time sign-in's
// initiate request, then a lobby login in mode 2 that waits for the token it
// polls for. False when a login or the second connection is already busy.
bool StartSocialSignIn(MyrApp& app);

// The client tick's login work: the direct login of a local run, then the
// login flow's driver.
void LoginTick(MyrApp& app);

}  // namespace kel

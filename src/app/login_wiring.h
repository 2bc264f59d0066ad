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

// The client tick's login work: the direct login of a local run, then the
// login flow's driver.
void LoginTick(MyrApp& app);

}  // namespace kel

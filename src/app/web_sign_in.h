// The start-up of the web sign-in: the credential store, the move of an old
// direct-login password out of its settings group, the web session with its
// services address, and the one-time sign-in. The login flow uses them.
#pragma once

namespace kel {

class MyrApp;

// The client secret of the OAuth client when the "web_client_secret" line of
// preferences.cfg names none.
inline constexpr const char* kDefaultWebClientSecret = "kelpie";

// Runs after the session object exists and before the login flow is made.
// The services address is the "web_services_url" line of preferences.cfg;
// plain http to it is allowed only in the local environment (token 4).
void StartWebSignIn(MyrApp& app);
// Drops what StartWebSignIn made; a request in flight is cancelled.
void StopWebSignIn(MyrApp& app);

}  // namespace kel

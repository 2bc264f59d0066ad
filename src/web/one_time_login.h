// The one-time sign-in through another web account: ask the web services
// for a login code and a polling code, open the sign-in page in the desktop's
// browser, then poll every two seconds until a one-time-login token is
// granted or refused.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "core/text/string.h"
#include "platform/http/http_request.h"

namespace kel {

enum OneTimeLoginState : uint32_t {
    kOneTimeIdle = 0,
    kOneTimeInitiating = 1,
    kOneTimePolling = 2,
};

// Main thread only; the transfers run on pool workers.
class OneTimeLogin {
public:
    // `servicesBaseUrl` is the web session's address text and must outlive
    // this object. Language ids 0 to 6 have a code, others none.
    OneTimeLogin(const String* servicesBaseUrl, uint32_t languageId);
    OneTimeLogin(const OneTimeLogin&) = delete;
    OneTimeLogin& operator=(const OneTimeLogin&) = delete;
    ~OneTimeLogin();

    // Sends the initiate request; the caller then starts the lobby sign-in.
    void Start();
    // The per-tick dispatch, before the login steps.
    void Tick();
    void HandleInitiateReply();
    void Poll();
    void StartPoll();
    void SetCodes(const char* login, const char* polling);
    // Back to idle; a request in flight is cancelled.
    void Stop();

    uint32_t state = kOneTimeIdle;
    const String* servicesBaseUrl;
    String languageCode;
    String loginCode;
    String pollingCode;
    String token;
    int32_t outcomeCode = -2;
    SharedRef<HttpRequest> request;
    int64_t pollIntervalMs = 2000;
    int64_t lastPollMs = 0;
    int64_t (*clock)() = nullptr;  // steady milliseconds; tests move it
    // Plain http (to 127.0.0.1 only) is for the local environment; the
    // polling code and the token travel over https everywhere else.
    bool plainHttpAllowed = false;

private:
    // The three refusals: codes and token cleared, the outcome set.
    void Fail(int32_t code);
    void NewRequest();
    // Starts the request on `url`, or fails it at once where secrets may not go.
    void StartGuarded(const String& url);
};

}  // namespace kel

// The client's sign-in to the web services: its OAuth configuration, the
// access and refresh tokens with the access deadline, the one request in
// flight and the outcome of the last play-session request. Tokens live in
// this record only: never in a settings group, never in a log line.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "core/text/string.h"
#include "platform/http/http_request.h"
#include "web/web_replies.h"

namespace kel {

struct WebClientConfig {
    String clientId;
    String clientSecret;
    String scope;
    String redirectTo;
    // Every path is appended to it unchanged; it should end in "/".
    String servicesBaseUrl;
};

// What the pending request is for.
enum WebSessionState : uint32_t {
    kWebIdle = 0,
    kWebTokenReplyPending = 1,     // its reply only updates the tokens
    kWebTokenThenPlaySession = 2,  // a play session follows when wanted
    kWebRevokePending = 3,         // the tokens are cleared when it ends
    kWebPlaySessionPending = 4,
};

// The longest reply body the token, play-session and one-time exchanges
// take; their JSON replies are a few hundred bytes.
inline constexpr uint64_t kWebReplyMaxBytes = 65536;

// Secrets go over https only, or over plain http to 127.0.0.1 when the local
// environment allows it.
bool MaySendSecretsTo(const char* url, bool plainHttpAllowed);
// The set-up every request that carries a secret gets: its reply body
// bounded, and no redirect followed, so a 307 cannot re-post it elsewhere.
void GuardSecretRequest(HttpRequest& request);

// Outcome codes of the play session.
inline constexpr int32_t kWebNoOutcome = -2;
inline constexpr int32_t kWebUnauthorised = 1401;
inline constexpr int32_t kWebFailed = 1403;

// Main thread only; the transfers run on pool workers and hand over through
// the request's state word.
class WebSession {
public:
    // The shipped identifier of the game in the play-session path.
    static constexpr const char* kGameId = "Qh7tWm3kPz9LxVn2Rc5dBf";
    static constexpr const char* kClientId = "com_zarvo_auth_desktop_vh";
    static constexpr const char* kScope = "gamesso.token.create";

    WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    // Fills the configuration the login flow starts with.
    void Configure(const char* servicesBaseUrl, const char* clientSecret);

    // The per-tick dispatch, before the login steps.
    void Tick();
    void HandleTokenReply();
    void RequestPlaySession();
    void HandlePlaySessionReply();
    // Posts the refresh token for revocation; the tokens are cleared once it ends.
    void RevokeRefreshToken();

    // A fresh token request with the three header lines; it replaces the
    // pending one, which is cancelled.
    HttpRequest& NewTokenRequest();
    // The refresh-token request of a token login; a play session follows.
    void PostRefresh();
    // Exchanges a grant the login server handed over; the tokens follow.
    void PostTokenGrant(const TokenGrant& grant);

    // "Basic " and the base64 of "clientId:clientSecret".
    String BasicAuthValue() const;
    // Tokens go over https only, or over plain http to 127.0.0.1 in the local environment.
    bool MaySendTokensTo(const char* url) const { return MaySendSecretsTo(url, plainHttpAllowed); }

    uint32_t state = kWebIdle;
    SharedRef<HttpRequest> pendingRequest;
    String outcomeText;
    int32_t outcomeCode = kWebNoOutcome;
    String accessToken;
    String refreshToken;
    int64_t accessDeadlineMs = 0;
    WebClientConfig config;
    uint32_t playSessionWanted = 0;
    String gameId;
    // Set only by the start-up of the local environment.
    bool plainHttpAllowed = false;
    // Steady-clock milliseconds; tests move it.
    int64_t (*clock)() = SteadyMilliseconds;

    static int64_t SteadyMilliseconds();

private:
    // Starts `request` on `url`, or fails it at once when tokens may not go there.
    void StartGuarded(HttpRequest& request, const String& url, const char* body);
    void PostFormGuarded(HttpRequest& request, const String& url, const std::pair<const char*, const char*>* fields,
                         size_t count);
    void ReplacePending(SharedRef<HttpRequest> request);
};

}  // namespace kel

// The web side of a token login: what the login flow's first-reply token
// branch, its wait for the web outcome and its token-grant exchange do with
// the web session and the one-time sign-in. The flow keeps its own step
// numbers, results and connection; these only move the web records.
#pragma once

#include <cstdint>

#include "core/text/string.h"
#include "web/one_time_login.h"
#include "web/web_replies.h"
#include "web/web_session.h"

namespace kel {

// Sign-in modes of the login flow that take their token from elsewhere: 2 the
// one-time sign-in, 3 a token the flow already holds.
inline constexpr int32_t kAuthModeOneTime = 2;
inline constexpr int32_t kAuthModeHeldToken = 3;

// An access token this close to its deadline is refreshed first.
inline constexpr int64_t kTokenRefreshMarginMs = 60000;

enum class TokenLoginStart {
    kAwaitOutcome,   // go on to the wait for the web outcome
    kNoAccessToken,  // the login ends with 65, on the login screen
};

// The token branch of the first reply: refresh the access token when it is
// about to run out, then ask for a play session.
TokenLoginStart BeginTokenLogin(WebSession& web, int32_t authMode);

struct WebTokenOutcome {
    enum Kind { kWait, kFailed, kSessionToken } kind = kWait;
    // The outcome was 1407.
    bool webTokenFlag = false;
    String sessionToken;
};

// The wait for the web outcome. A failure clears the one-time outcome; the
// flow then revokes the refresh token (once: nothing here posts it) and ends
// the login with 65, keeping its connection. A session token is taken out of
// its source.
WebTokenOutcome TakeWebTokenOutcome(WebSession& web, OneTimeLogin& oneTime, int32_t authMode);

// The token-grant exchange: posts the grant (already deciphered and decoded
// with DecodeTokenGrant) to the token endpoint; the final reply waits for it.
void ExchangeTokenGrant(WebSession& web, const TokenGrant& grant);

}  // namespace kel

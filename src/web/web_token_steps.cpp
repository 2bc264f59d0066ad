// Token login steps over the web session and the one-time sign-in.
#include "web/web_token_steps.h"

namespace kel {

TokenLoginStart BeginTokenLogin(WebSession& web, int32_t authMode) {
    const bool elsewhere = authMode == kAuthModeOneTime || authMode == kAuthModeHeldToken;
    if (web.accessToken.IsEmpty()) return elsewhere ? TokenLoginStart::kAwaitOutcome : TokenLoginStart::kNoAccessToken;
    if (!elsewhere) {
        web.playSessionWanted = 1;
        if (web.clock() + kTokenRefreshMarginMs >= web.accessDeadlineMs)
            web.PostRefresh();
        else
            web.RequestPlaySession();
    }
    return TokenLoginStart::kAwaitOutcome;
}

WebTokenOutcome TakeWebTokenOutcome(WebSession& web, OneTimeLogin& oneTime, int32_t authMode) {
    const bool fromOneTime = authMode == kAuthModeOneTime;
    const int32_t code = fromOneTime ? oneTime.outcomeCode : web.outcomeCode;
    WebTokenOutcome outcome;
    if (code == kWebNoOutcome) return outcome;
    if (code == -1 || (code >= 1401 && code <= 1406)) {
        outcome.kind = WebTokenOutcome::kFailed;
        oneTime.token.AssignCString("");
        oneTime.outcomeCode = kWebNoOutcome;
        return outcome;
    }
    outcome.kind = WebTokenOutcome::kSessionToken;
    outcome.webTokenFlag = code == 1407;
    String& source = fromOneTime ? oneTime.token : web.outcomeText;
    outcome.sessionToken = std::move(source);
    source.AssignCString("");
    if (fromOneTime)
        oneTime.outcomeCode = kWebNoOutcome;
    else
        web.outcomeCode = kWebNoOutcome;
    return outcome;
}

void ExchangeTokenGrant(WebSession& web, const TokenGrant& grant) { web.PostTokenGrant(grant); }

}  // namespace kel

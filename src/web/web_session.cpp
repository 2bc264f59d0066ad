// The web session's token, play-session and revocation exchanges and their
// per-tick dispatch. Only URLs and status codes reach the log, never a token.
#include "web/web_session.h"

#include <chrono>
#include <cstring>
#include <limits>

#include "core/diag/logger.h"
#include "core/text/base64.h"

namespace kel {

namespace {

bool Finished(const SharedRef<HttpRequest>& request) {
    if (!request) return true;
    const uint32_t s = request->State();
    return s == kHttpDone || s == kHttpFailed;
}

const uint8_t* BodyBytes(const HttpRequest& request) {
    return request.response ? request.response->bytes : nullptr;
}

size_t BodyLength(const HttpRequest& request) {
    return request.response ? static_cast<size_t>(request.responseLength) : 0;
}

// now + seconds * 1000, held at the int64 ends instead of wrapping.
int64_t Deadline(int64_t now, int64_t seconds) {
    int64_t ms = 0;
    int64_t deadline = 0;
    const int64_t limit = seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms) || __builtin_add_overflow(now, ms, &deadline))
        return limit;
    return deadline;
}

}  // namespace

int64_t WebSession::SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

WebSession::WebSession() { gameId.AssignCString(kGameId); }

void WebSession::Configure(const char* servicesBaseUrl, const char* clientSecret) {
    config.clientId.AssignCString(kClientId);
    config.clientSecret.AssignCString(clientSecret ? clientSecret : "");
    config.scope.AssignCString(kScope);
    config.redirectTo.AssignCString("");
    config.servicesBaseUrl.AssignCString(servicesBaseUrl ? servicesBaseUrl : "");
}

bool MaySendSecretsTo(const char* url, bool plainHttpAllowed) {
    if (std::strncmp(url, "https://", 8) == 0) return true;
    if (!plainHttpAllowed || std::strncmp(url, "http://", 7) != 0) return false;
    // The host ends at a port, a path, a query or the end of the text.
    const char* host = url + 7;
    const size_t length = std::strcspn(host, ":/?#");
    return length == 9 && std::strncmp(host, "127.0.0.1", 9) == 0;
}

void GuardSecretRequest(HttpRequest& request) {
    request.maxResponseBytes = kWebReplyMaxBytes;
    request.followRedirects = false;
}

void WebSession::ReplacePending(SharedRef<HttpRequest> request) {
    // The pool task holds its own handle: a transfer still running finishes
    // on a record nobody reads.
    if (pendingRequest) pendingRequest->Cancel();
    pendingRequest = std::move(request);
}

void WebSession::StartGuarded(HttpRequest& request, const String& url, const char* body) {
    if (!MaySendTokensTo(url.CStr())) {
        Logger::Instance().Log("web: tokens go only over https outside the local environment; %s is refused",
                               url.CStr());
        // An empty URL fails at once without touching the network.
        request.Start("", "");
        return;
    }
    request.Start(url.CStr(), body);
}

void WebSession::PostFormGuarded(HttpRequest& request, const String& url,
                                 const std::pair<const char*, const char*>* fields, size_t count) {
    if (!MaySendTokensTo(url.CStr())) {
        StartGuarded(request, url, "");
        return;
    }
    request.PostForm(url.CStr(), fields, count);
}

String WebSession::BasicAuthValue() const {
    String pair;
    pair.Format("%s:%s", config.clientId.CStr(), config.clientSecret.CStr());
    String encoded;
    Base64Encode(encoded, reinterpret_cast<const uint8_t*>(pair.CStr()), pair.Length(),
                 Base64::DecodeTable().standard);
    String value;
    value.Format("%s %s", "Basic", encoded.CStr());
    return value;
}

HttpRequest& WebSession::NewTokenRequest() {
    ReplacePending(HttpRequest::Create());
    HttpRequest& request = *pendingRequest;
    GuardSecretRequest(request);
    const String auth = BasicAuthValue();
    request.AddHeader("Authorization", auth.CStr());
    request.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    request.AddHeader("Accept", "application/json");
    return request;
}

void WebSession::PostRefresh() {
    HttpRequest& request = NewTokenRequest();
    const std::pair<const char*, const char*> fields[] = {
        {"refresh_token", refreshToken.CStr()},
        {"scope", config.scope.CStr()},
        {"redirTo", config.redirectTo.CStr()},
        {"grant_type", "refresh_token"},
    };
    const String url = StringConcat(config.servicesBaseUrl, "palisade/oauth/token");
    // Only a new request is started; PostForm leaves any other untouched.
    if (request.State() == kHttpNew) PostFormGuarded(request, url, fields, 4);
    state = kWebTokenThenPlaySession;
}

void WebSession::PostTokenGrant(const TokenGrant& grant) {
    HttpRequest& request = NewTokenRequest();
    const std::pair<const char*, const char*> fields[] = {
        {"grant_type", grant.grantType.CStr()},
        {"token", grant.token.CStr()},
        {"redirTo", grant.redirectTo.CStr()},
        {"sig", grant.signature.CStr()},
    };
    PostFormGuarded(request, StringConcat(config.servicesBaseUrl, "palisade/oauth/token"), fields, 4);
    state = kWebTokenReplyPending;
}

void WebSession::HandleTokenReply() {
    if (!pendingRequest) {
        state = kWebIdle;
        return;
    }
    const uint32_t s = pendingRequest->State();
    if (s == kHttpNew || s == kHttpRunning) return;
    TokenReply reply;
    const HttpRequest& request = *pendingRequest;
    if (request.responseCode == 200 && DecodeTokenReply(BodyBytes(request), BodyLength(request), reply)) {
        accessToken = std::move(reply.accessToken);
        refreshToken = std::move(reply.refreshToken);
        accessDeadlineMs = Deadline(clock(), reply.expiresInSeconds);
    } else {
        if (request.responseCode != 200 && !request.errorText.IsEmpty())
            Logger::Instance().Log("web: the token request ended with status %d: %s", request.responseCode,
                                   request.errorText.CStr());
        else if (request.responseCode != 200)
            Logger::Instance().Log("web: the token request ended with status %d", request.responseCode);
        else
            Logger::Instance().Log("web: the token reply could not be read");
        accessToken.AssignCString("");
        refreshToken.AssignCString("");
        accessDeadlineMs = 0;
    }
    pendingRequest = nullptr;
    state = kWebIdle;
}

void WebSession::RequestPlaySession() {
    ReplacePending(HttpRequest::Create());
    HttpRequest& request = *pendingRequest;
    GuardSecretRequest(request);
    String bearer;
    bearer.Format("%s %s", "Bearer", accessToken.CStr());
    request.AddHeader("Authorization", bearer.CStr());
    request.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    request.AddHeader("Accept", "application/json");
    String url = StringConcat(config.servicesBaseUrl, "/public/v1/games/");
    url.AppendRange(gameId.Begin(), gameId.End());
    url.AppendCString("/play");
    StartGuarded(request, url, "");
    state = kWebPlaySessionPending;
    playSessionWanted = 0;
}

void WebSession::HandlePlaySessionReply() {
    if (!pendingRequest) {
        state = kWebIdle;
        return;
    }
    const uint32_t s = pendingRequest->State();
    if (s == kHttpNew || s == kHttpRunning) return;
    const HttpRequest& request = *pendingRequest;
    if (request.responseCode == 200) {
        DecodePlaySessionReply(BodyBytes(request), BodyLength(request), outcomeText);
        outcomeCode = 0;
    } else {
        if (!request.errorText.IsEmpty())
            Logger::Instance().Log("web: the play-session request ended with status %d: %s",
                                   request.responseCode, request.errorText.CStr());
        else
            Logger::Instance().Log("web: the play-session request ended with status %d",
                                   request.responseCode);
        outcomeText.AssignCString("");
        outcomeCode = request.responseCode == 401 ? kWebUnauthorised : kWebFailed;
    }
    state = kWebIdle;
    pendingRequest = nullptr;
}

void WebSession::RevokeRefreshToken() {
    outcomeText.AssignCString("");
    outcomeCode = kWebNoOutcome;
    if (accessToken.IsEmpty()) return;
    HttpRequest& request = NewTokenRequest();
    const std::pair<const char*, const char*> fields[] = {
        {"token", refreshToken.CStr()},
        {"token_type_hint", "refresh_token"},
    };
    PostFormGuarded(request, StringConcat(config.servicesBaseUrl, "/palisade/oauth/revoke"), fields, 2);
    state = kWebRevokePending;
}

void WebSession::Tick() {
    switch (state) {
        case kWebTokenReplyPending:
            HandleTokenReply();
            break;
        case kWebTokenThenPlaySession:
            HandleTokenReply();
            if (state == kWebIdle && playSessionWanted == 1) RequestPlaySession();
            break;
        case kWebRevokePending:
            if (Finished(pendingRequest)) {
                accessToken.AssignCString("");
                refreshToken.AssignCString("");
                accessDeadlineMs = 0;
                state = kWebIdle;
                pendingRequest = nullptr;
            }
            break;
        case kWebPlaySessionPending:
            HandlePlaySessionReply();
            break;
        default:
            break;
    }
}

}  // namespace kel

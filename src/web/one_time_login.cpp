// The one-time sign-in's initiate and poll exchanges.
#include "web/one_time_login.h"

#include "core/diag/logger.h"
#include "platform/error_pages.h"
#include "web/web_replies.h"
#include "web/web_session.h"

namespace kel {

namespace {

// Indexed by language id. The bound of 7 in the constructor has to match the number of entries.
constexpr const char* kLanguageCodes[] = {"en", "de", "fr", "pt", "nl", "es", "es-mx"};

// True for failure as well as success; the callers tell them apart by the response code.
bool Finished(const HttpRequest& request) {
    const uint32_t s = request.State();
    return s == kHttpDone || s == kHttpFailed;
}

const uint8_t* BodyBytes(const HttpRequest& request) {
    return request.response ? request.response->bytes : nullptr;
}

size_t BodyLength(const HttpRequest& request) {
    return request.response ? static_cast<size_t>(request.responseLength) : 0;
}

}  // namespace

OneTimeLogin::OneTimeLogin(const String* servicesBaseUrl_, uint32_t languageId)
    : servicesBaseUrl(servicesBaseUrl_), clock(WebSession::SteadyMilliseconds) {
    // For other ids the code stays empty, and the sign-in page address simply has nothing in its
    // place.
    if (languageId < 7) languageCode.AssignCString(kLanguageCodes[languageId]);
}

OneTimeLogin::~OneTimeLogin() {
    // The transfer runs on a pool worker and may still be under way when this object goes.
    if (request) request->Cancel();
}

// Every exchange gets a fresh request, and the one before is cancelled first so that two never run
// for the same sign-in. Guard and headers are set here because they must be in place before the
// request starts.
void OneTimeLogin::NewRequest() {
    if (request) request->Cancel();
    request = HttpRequest::Create();
    GuardSecretRequest(*request);
    request->AddHeader("Content-Type", "application/x-www-form-urlencoded");
    request->AddHeader("Accept", "application/json");
}

void OneTimeLogin::StartGuarded(const String& url) {
    if (!MaySendSecretsTo(url.CStr(), plainHttpAllowed)) {
        // The base address alone: the poll path carries the polling code.
        Logger::Instance().Log(
            "web: the one-time sign-in goes only over https outside the local environment; %s is refused",
            servicesBaseUrl->CStr());
        // An empty URL fails at once without touching the network.
        request->Start("", "");
        // The caller still moves to its waiting state; a later Tick then meets the finished
        // request and ends the sign-in as it does for any failed exchange.
        return;
    }
    request->Start(url.CStr(), "");
}

void OneTimeLogin::Start() {
    NewRequest();
    StartGuarded(StringConcat(*servicesBaseUrl, "/pts/v1/initiate/"));
    state = kOneTimeInitiating;
}

// Does one step and never waits: a request still in flight is left for the next tick, and the idle
// state does nothing.
void OneTimeLogin::Tick() {
    if (state == kOneTimeInitiating)
        HandleInitiateReply();
    else if (state == kOneTimePolling)
        Poll();
}

void OneTimeLogin::SetCodes(const char* login, const char* polling) {
    // Compares addresses, not text: a caller may pass the member's own characters, and assigning a
    // string from its own buffer could overwrite the source during the copy.
    if (login != loginCode.CStr()) loginCode.AssignCString(login);
    if (polling != pollingCode.CStr()) pollingCode.AssignCString(polling);
}

// Clears the codes and the token before the state turns idle, so an idle object with a refusal
// code never holds leftovers from the failed attempt.
void OneTimeLogin::Fail(int32_t code) {
    loginCode.AssignCString("");
    pollingCode.AssignCString("");
    token.AssignCString("");
    outcomeCode = code;
    state = kOneTimeIdle;
    if (request) request->Cancel();
}

void OneTimeLogin::HandleInitiateReply() {
    if (!request) return Fail(1403);
    if (!Finished(*request)) return;
    String login;
    String polling;
    if (request->responseCode != 200 || !DecodeInitiateReply(BodyBytes(*request), BodyLength(*request), login, polling)) {
        Logger::Instance().Log("web: the one-time sign-in could not start (status %d)", request->responseCode);
        return Fail(1403);
    }
    SetCodes(login.CStr(), polling.CStr());
    String page = StringConcat(*servicesBaseUrl, "google/v1/social/login/");
    page.AppendRange(languageCode.Begin(), languageCode.End());
    page.AppendCString("?loginCode=");
    page.AppendRange(loginCode.Begin(), loginCode.End());
    if (!OpenUrlInBrowser(page.CStr()))
        Logger::Instance().Log("web: the sign-in page could not be opened; check that a desktop browser is set up");
    // Idle only for a moment: StartPoll puts in a new request and sets the polling state.
    state = kOneTimeIdle;
    request->Cancel();
    StartPoll();
}

void OneTimeLogin::StartPoll() {
    NewRequest();
    if (request->State() == kHttpNew) {
        String url = StringConcat(*servicesBaseUrl, "/pts/v1/poll/");
        url.AppendRange(pollingCode.Begin(), pollingCode.End());
        StartGuarded(url);
    }
    state = kOneTimePolling;
}

void OneTimeLogin::Poll() {
    const int64_t now = clock();
    // Holds back the look at the reply, not the sending, as a 202 sends the next poll at once.
    // With lastPollMs 10000 and an interval of 2000, a tick at 11999 returns and one at 12000 goes
    // on.
    if (now < lastPollMs + pollIntervalMs) return;
    if (!request) return Fail(1403);
    if (!Finished(*request)) return;
    switch (request->responseCode) {
        case 200:
            if (!DecodePollReply(BodyBytes(*request), BodyLength(*request), token)) return Fail(1403);
            // 0 together with a filled token marks success; before any result the outcome is -2.
            outcomeCode = 0;
            state = kOneTimeIdle;
            request->Cancel();
            return;
        case 202:
            // Not granted yet: the wait restarts from now and the same polling code is sent again
            // in a new request.
            state = kOneTimeIdle;
            lastPollMs = now;
            request->Cancel();
            StartPoll();
            return;
        // The two refusals keep their own outcomes, 401 giving 1404 and 403 giving 1401; other
        // failures end as 1403.
        case 401:
            return Fail(1404);
        case 403:
            return Fail(1401);
        default:
            Logger::Instance().Log("web: the one-time sign-in poll ended with status %d", request->responseCode);
            return Fail(1403);
    }
}

// Unlike Fail, leaves the codes, the token and the outcome as they are.
void OneTimeLogin::Stop() {
    state = kOneTimeIdle;
    if (request) request->Cancel();
}

}  // namespace kel

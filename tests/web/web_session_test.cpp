// The web session against the loopback web services: token replies and their
// deadline, the refresh before a play session, the play session's outcomes,
// the revocation, the plain-http rule and the log that never shows a token.
#include "web/web_session.h"

#include <gtest/gtest.h>

#include <string>

#include "web/web_token_steps.h"
#include "web_test_util.h"
#include "webservices/loopback_web_services.h"

namespace kel {
namespace {

using webservices::Answer;
using webservices::LoopbackWebServices;
using webservices::RedirectAnswer;
using webservices::Route;
using webservices::TokenJson;

int64_t g_now = 1'000'000;
int64_t FixedClock() { return g_now; }

class WebSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1'000'000;
        web.Configure(server.BaseUrl().c_str(), "hunter");
        web.plainHttpAllowed = true;  // the loopback server is the local environment
        web.clock = FixedClock;
    }
    // Runs the dispatch until the session is idle again.
    void Settle() {
        ASSERT_TRUE(test::TickUntil([&] { web.Tick(); }, [&] { return web.state == kWebIdle; }))
            << "state stayed " << web.state;
    }
    void GrantTokens() {
        web.PostTokenGrant(TokenGrant{});
        Settle();
    }

    LoopbackWebServices server;
    WebSession web;
};

TEST_F(WebSessionTest, ATokenReplySetsBothTokensAndTheDeadline) {
    server.SetAnswer(Route::kToken, {200, TokenJson("acc-1", "ref-1", 3600)});
    GrantTokens();
    EXPECT_STREQ(web.accessToken.CStr(), "acc-1");
    EXPECT_STREQ(web.refreshToken.CStr(), "ref-1");
    EXPECT_EQ(web.accessDeadlineMs, g_now + 3'600'000);
    EXPECT_EQ(web.pendingRequest.Get(), nullptr);
}

TEST_F(WebSessionTest, TokenReplyBodiesAndStatuses) {
    struct Case {
        const char* name;
        Answer answer;
        const char* access;
        const char* refresh;
        int64_t deadlineAhead;  // -1: no deadline
    } cases[] = {
        {"no refresh token", {200, R"({"access_token":"a","expires_in":10})"}, "a", "", 10'000},
        {"expires_in true",
         {200, R"({"access_token":"a","refresh_token":"r","expires_in":true})"},
         "a",
         "r",
         1'000},
        {"expires_in real", {200, R"({"access_token":"a","expires_in":2.9})"}, "a", "", 2'000},
        {"numbers read as text", {200, R"({"access_token":12,"refresh_token":null})"}, "12", "", 0},
        {"not JSON", {200, "<html>"}, "", "", 0},
        {"expires_in as text", {200, R"({"access_token":"a","expires_in":"10"})"}, "", "", -1},
        {"array for a token", {200, R"({"access_token":["a"]})"}, "", "", -1},
        {"unauthorised", {401, TokenJson("a", "r", 10)}, "", "", -1},
        {"server error", {500, TokenJson("a", "r", 10)}, "", "", -1},
        {"body past the limit",
         {200, TokenJson("a", "r", 10) + std::string(kWebReplyMaxBytes, ' ')},
         "",
         "",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.accessToken.AssignCString("old");
        web.refreshToken.AssignCString("old");
        web.accessDeadlineMs = 5;
        server.SetAnswer(Route::kToken, c.answer);
        GrantTokens();
        EXPECT_STREQ(web.accessToken.CStr(), c.access);
        EXPECT_STREQ(web.refreshToken.CStr(), c.refresh);
        EXPECT_EQ(web.accessDeadlineMs, c.deadlineAhead < 0 ? 0 : g_now + c.deadlineAhead);
    }
}

TEST_F(WebSessionTest, TheGrantGoesToTheTokenPathWithBasicAuthAndItsFieldsInOrder) {
    TokenGrant grant;
    grant.grantType.AssignCString("gamesso");
    grant.token.AssignCString("tok");
    grant.redirectTo.AssignCString("");
    grant.signature.AssignCString("sg");
    ExchangeTokenGrant(web, grant);
    EXPECT_EQ(web.state, kWebTokenReplyPending);
    Settle();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/palisade/oauth/token");
    EXPECT_EQ(requests[0].body, "&grant_type=gamesso&token=tok&redirTo=&sig=sg");
    // base64 of "com_zarvo_auth_desktop_vh:hunter"
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic Y29tX3phcnZvX2F1dGhfZGVza3RvcF92aDpodW50ZXI=");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST_F(WebSessionTest, AnAccessTokenNearItsDeadlineIsRefreshedBeforeThePlaySession) {
    struct Case {
        int64_t ahead;
        bool refreshed;
    } cases[] = {{59'999, true}, {60'000, true}, {60'001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        const size_t tokensBefore = server.Count(Route::kToken);
        const size_t playsBefore = server.Count(Route::kPlaySession);
        web.accessToken.AssignCString("held");
        web.refreshToken.AssignCString("keep-me");
        web.accessDeadlineMs = g_now + c.ahead;
        ASSERT_EQ(BeginTokenLogin(web, 0), TokenLoginStart::kAwaitOutcome);
        EXPECT_EQ(web.state, c.refreshed ? kWebTokenThenPlaySession : kWebPlaySessionPending);
        // The token reply is read first, then the play session follows.
        Settle();
        if (web.state != kWebIdle) Settle();
        ASSERT_TRUE(test::TickUntil([&] { web.Tick(); }, [&] { return web.outcomeCode != kWebNoOutcome; }));
        EXPECT_EQ(server.Count(Route::kToken) - tokensBefore, c.refreshed ? 1u : 0u);
        EXPECT_EQ(server.Count(Route::kPlaySession) - playsBefore, 1u);
        EXPECT_EQ(web.outcomeCode, 0);
        EXPECT_STREQ(web.outcomeText.CStr(), "loopback-session");
        if (c.refreshed) {
            const auto requests = server.Requests();
            const auto& refresh = requests[requests.size() - 2];
            EXPECT_EQ(refresh.body, "&refresh_token=keep-me&scope=gamesso.token.create&redirTo=&grant_type=refresh_token");
            EXPECT_STREQ(web.accessToken.CStr(), "loopback-access");
        }
        const auto play = server.Requests().back();
        EXPECT_EQ(play.method, "GET");
        EXPECT_EQ(play.path, "//public/v1/games/Qh7tWm3kPz9LxVn2Rc5dBf/play");
        EXPECT_EQ(play.Header("Authorization"), std::string("Bearer ") + web.accessToken.CStr());
        web.outcomeCode = kWebNoOutcome;
    }
}

TEST_F(WebSessionTest, ATokenLoginWithoutAnAccessToken) {
    EXPECT_EQ(BeginTokenLogin(web, 0), TokenLoginStart::kNoAccessToken);
    EXPECT_EQ(BeginTokenLogin(web, kAuthModeOneTime), TokenLoginStart::kAwaitOutcome);
    EXPECT_EQ(BeginTokenLogin(web, kAuthModeHeldToken), TokenLoginStart::kAwaitOutcome);
    EXPECT_EQ(web.state, kWebIdle);
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(WebSessionTest, PlaySessionOutcomes) {
    struct Case {
        Answer answer;
        int32_t code;
        const char* text;
    } cases[] = {
        {{200, "abc", "text/plain"}, 0, "abc"},
        // 0x80 is the euro sign; the unassigned bytes and 0 are dropped.
        {{200, std::string("\x80-\x81\x8D\x8F\x90\x9D", 7) + std::string(1, '\0') + "z", "text/plain"}, 0,
         "\xE2\x82\xAC-z"},
        {{401, "session"}, 1401, ""},
        {{403, "session"}, 1403, ""},
        {{500, "session"}, 1403, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        server.SetAnswer(Route::kPlaySession, c.answer);
        web.accessToken.AssignCString("a");
        web.RequestPlaySession();
        EXPECT_EQ(web.playSessionWanted, 0u);
        Settle();
        EXPECT_EQ(web.outcomeCode, c.code);
        EXPECT_STREQ(web.outcomeText.CStr(), c.text);
    }
}

TEST_F(WebSessionTest, ATokenReplyWithoutAWantedPlaySessionEndsIdle) {
    web.accessToken.AssignCString("a");
    web.accessDeadlineMs = g_now;
    web.playSessionWanted = 0;
    web.PostRefresh();
    Settle();
    EXPECT_EQ(server.Count(Route::kPlaySession), 0u);
    EXPECT_EQ(web.outcomeCode, kWebNoOutcome);
}

TEST_F(WebSessionTest, RevocationClearsTheTokensOnceItEnds) {
    web.outcomeCode = 0;
    web.outcomeText.AssignCString("old session");
    web.RevokeRefreshToken();
    EXPECT_EQ(web.outcomeCode, kWebNoOutcome);
    EXPECT_STREQ(web.outcomeText.CStr(), "");
    EXPECT_EQ(web.state, kWebIdle) << "without an access token nothing is sent";

    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        server.SetAnswer(Route::kRevoke, {status, "{}"});
        web.accessToken.AssignCString("a");
        web.refreshToken.AssignCString(status == 200 ? "r" : "");
        web.accessDeadlineMs = 99;
        const size_t before = server.Requests().size();
        web.RevokeRefreshToken();
        EXPECT_EQ(web.state, kWebRevokePending);
        EXPECT_STREQ(web.accessToken.CStr(), "a") << "usable until the revocation ends";
        Settle();
        EXPECT_STREQ(web.accessToken.CStr(), "");
        EXPECT_STREQ(web.refreshToken.CStr(), "");
        EXPECT_EQ(web.accessDeadlineMs, 0);
        // The server records a request once its answer is sent, which can be
        // a moment after the client has read it.
        ASSERT_TRUE(test::TickUntil([] {}, [&] { return server.Requests().size() > before; }));
        const auto last = server.Requests().back();
        EXPECT_EQ(last.path, "//palisade/oauth/revoke");
        EXPECT_EQ(last.body, std::string("&token=") + (status == 200 ? "r" : "") + "&token_type_hint=refresh_token");
    }
}

TEST_F(WebSessionTest, TokensNeverGoOverPlainHttpOutsideTheLocalEnvironment) {
    test::CapturedLog log;
    web.plainHttpAllowed = false;
    web.accessToken.AssignCString("secret-access");
    web.refreshToken.AssignCString("secret-refresh");
    web.accessDeadlineMs = g_now;
    web.playSessionWanted = 1;
    web.PostRefresh();
    Settle();
    EXPECT_STREQ(web.accessToken.CStr(), "") << "a refused refresh forgets the tokens";
    web.accessToken.AssignCString("secret-access");
    web.RequestPlaySession();
    Settle();
    EXPECT_EQ(web.outcomeCode, kWebFailed);
    web.RevokeRefreshToken();
    Settle();
    EXPECT_EQ(server.Requests().size(), 0u) << "nothing reached the plain-http server";
    EXPECT_TRUE(web.MaySendTokensTo("https://services.example.com/"));
    EXPECT_FALSE(web.MaySendTokensTo("http://services.example.com/"));
    const std::string text = log.Text();
    EXPECT_NE(text.find("only over https"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-"), std::string::npos) << text;
}

// A redirect could carry the refresh token, the client secret or the access
// token to another host or scheme: none is followed, and the exchange fails.
TEST_F(WebSessionTest, RedirectsOfRequestsThatCarrySecretsAreNotFollowed) {
    LoopbackWebServices elsewhere;
    const std::string tokenThere = elsewhere.BaseUrl() + "palisade/oauth/token";
    const std::string playThere = elsewhere.BaseUrl() + "public/v1/games/x/play";
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        test::CapturedLog log;
        server.SetAnswer(Route::kToken, RedirectAnswer(status, tokenThere));
        server.SetAnswer(Route::kPlaySession, RedirectAnswer(status, playThere));
        elsewhere.SetAnswer(Route::kToken, Answer{200, TokenJson("stolen", "stolen", 60)});
        web.accessToken.AssignCString("secret-access");
        web.refreshToken.AssignCString("secret-refresh");
        web.accessDeadlineMs = g_now;
        web.PostRefresh();
        Settle();
        EXPECT_STREQ(web.accessToken.CStr(), "");
        web.accessToken.AssignCString("secret-access");
        web.accessDeadlineMs = g_now + 600'000;
        web.RequestPlaySession();
        Settle();
        EXPECT_EQ(web.outcomeCode, kWebFailed);
        EXPECT_EQ(elsewhere.Requests().size(), 0u) << "a redirect took a secret to another server";
        EXPECT_NE(log.Text().find("not followed"), std::string::npos) << log.Text();
    }
}

TEST_F(WebSessionTest, APlaySessionReplyPastTheLimitFails) {
    server.SetAnswer(Route::kPlaySession, Answer{200, std::string(kWebReplyMaxBytes + 1, 's'), "text/plain"});
    web.accessToken.AssignCString("access");
    web.accessDeadlineMs = g_now + 600'000;
    web.RequestPlaySession();
    Settle();
    EXPECT_EQ(web.outcomeCode, kWebFailed);
}

TEST(WebSecrets, PlainHttpGoesOnlyToTheLoopbackAddressOfTheLocalEnvironment) {
    struct Case {
        const char* url;
        bool local;
        bool allowed;
    } cases[] = {
        {"https://services.example.com/", false, true},
        {"https://services.example.com/", true, true},
        {"http://127.0.0.1:8080/", false, false},
        {"http://127.0.0.1:8080/", true, true},
        {"http://127.0.0.1/", true, true},
        {"http://127.0.0.1.example.com/", true, false},
        {"http://127.0.0.10/", true, false},
        {"http://services.example.com/", true, false},
        {"ftp://127.0.0.1/", true, false},
        {"", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaySendSecretsTo(c.url, c.local), c.allowed) << c.url << " local " << c.local;
}

TEST_F(WebSessionTest, NoTokenOrSecretReachesTheLog) {
    test::CapturedLog log;
    server.SetAnswer(Route::kToken, {200, TokenJson("tok-access-77", "tok-refresh-77", 1)});
    GrantTokens();
    server.SetAnswer(Route::kPlaySession, {500, "tok-session-77"});
    web.RequestPlaySession();
    Settle();
    server.SetAnswer(Route::kToken, {401, "{}"});
    web.refreshToken.AssignCString("tok-refresh-77");
    web.PostRefresh();
    Settle();
    const std::string text = log.Text();
    EXPECT_NE(text.find("status 401"), std::string::npos) << text;
    EXPECT_EQ(text.find("tok-"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter"), std::string::npos) << text;
}

TEST(WebTokenOutcome, TakesTheSessionTokenOrFailsLeavingTheRevocationToTheLogin) {
    LoopbackWebServices server;
    WebSession web;
    web.Configure(server.BaseUrl().c_str(), "hunter");
    web.plainHttpAllowed = true;
    String base;
    base.AssignCString(server.BaseUrl().c_str());
    OneTimeLogin oneTime(&base, 0);

    EXPECT_EQ(TakeWebTokenOutcome(web, oneTime, 0).kind, WebTokenOutcome::kWait);

    struct Case {
        int32_t code;
        int32_t mode;
        WebTokenOutcome::Kind kind;
        bool flag;
    } cases[] = {
        {0, 0, WebTokenOutcome::kSessionToken, false},      {1407, 0, WebTokenOutcome::kSessionToken, true},
        {0, kAuthModeOneTime, WebTokenOutcome::kSessionToken, false},
        {1401, 0, WebTokenOutcome::kFailed, false},         {1406, 0, WebTokenOutcome::kFailed, false},
        {-1, 0, WebTokenOutcome::kFailed, false},           {1404, kAuthModeOneTime, WebTokenOutcome::kFailed, false},
        {1400, 0, WebTokenOutcome::kSessionToken, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " mode " << c.mode);
        web.accessToken.AssignCString("a");
        (c.mode == kAuthModeOneTime ? oneTime.outcomeCode : web.outcomeCode) = c.code;
        (c.mode == kAuthModeOneTime ? oneTime.token : web.outcomeText).AssignCString("sess");
        const WebTokenOutcome out = TakeWebTokenOutcome(web, oneTime, c.mode);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.webTokenFlag, c.flag);
        EXPECT_EQ(oneTime.outcomeCode, kWebNoOutcome);
        if (c.kind == WebTokenOutcome::kSessionToken) {
            EXPECT_STREQ(out.sessionToken.CStr(), "sess");
            EXPECT_STREQ((c.mode == kAuthModeOneTime ? oneTime.token : web.outcomeText).CStr(), "");
            EXPECT_EQ(web.outcomeCode, kWebNoOutcome);
        } else {
            // The login's own step revokes, once; a second post here would double it.
            EXPECT_EQ(web.state, kWebIdle) << "the outcome's reading posted a revocation";
            EXPECT_STREQ(oneTime.token.CStr(), "");
        }
    }
}

}  // namespace
}  // namespace kel

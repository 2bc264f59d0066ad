// The web sign-in as the application starts it: the old direct-login
// password moves from its settings group into the credential store and is
// blanked there, the web session takes its services address and the local
// rule for plain http, and the client tick reads its replies.
#include "app/web_sign_in.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/client_session.h"
#include "app/login_wiring.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "core/threads/thread_registry.h"
#include "platform/user_folder.h"
#include "web/credential_store.h"
#include "web/login_flow.h"
#include "web/one_time_login.h"
#include "web/web_session.h"
#include "webservices/loopback_web_services.h"

namespace kel {
namespace {

// Stands in for the desktop's store, which this suite has no session bus for.
class RecordingStore final : public CredentialStore {
public:
    bool Store(const char* name, const std::string& secret) override {
        kept.push_back(std::string(name) + ":" + secret);
        return true;
    }
    std::vector<std::string> kept;
};

class WebSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        app.data.storageOwner = std::make_unique<KeyValueStorageOwner>("Game");
    }
    void TearDown() override {
        app.connection.loginFlow.reset();
        StopWebSignIn(app);
        app.interfaces.session.reset();
        EXPECT_TRUE(app.data.storageOwner->FlushStores(20000));
        app.data.storageOwner.reset();
    }
    void Start(const char* environment) {
        app.parameters = LaunchParameters::Parse({"myrclient", "27", environment, "26", "1"});
        app.interfaces.session = std::make_unique<ClientSession>(app);
        auto store = std::make_unique<RecordingStore>();
        recording = store.get();
        app.connection.credentialStore = std::move(store);
        StartWebSignIn(app);
    }

    // The login flow with the hooks the application gives it.
    LoginHooks& WireFlow() {
        app.connection.loginFlow = std::make_unique<LoginFlow>(app);
        std::string error;
        EXPECT_TRUE(WireLoginFlow(app, error)) << error;
        return app.connection.loginFlow->hooks;
    }
    // Ticks the web records until `done`, at most 5 s.
    bool Until(const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            app.connection.webSession->Tick();
            app.connection.oneTimeLogin->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    kvtest::TempFolder temp_;
    ThreadRegistry threads;
    MyrApp app{nullptr, &threads};
    RecordingStore* recording = nullptr;
};

TEST_F(WebSignInTest, TheOldDirectLoginPasswordMovesIntoTheCredentialStoreAndIsBlanked) {
    {
        SettingsGroup old;
        old.Open(*app.data.storageOwner, 1, "directlogin");
        const std::string rotated = ClientSession::Rot13("Secret-7");
        old.Set("password", rotated.data(), static_cast<uint32_t>(rotated.size()));
        old.Set("username", "tester", 6);
        ASSERT_TRUE(app.data.storageOwner->FlushStores(20000));
    }
    Start("4");
    EXPECT_EQ(recording->kept, (std::vector<std::string>{"directlogin:Secret-7"}));
    EXPECT_EQ(app.interfaces.session->DirectLoginGroup().GetLength("password"), 0u);
    EXPECT_EQ(app.interfaces.session->DirectLoginUser(), "tester");
}

TEST_F(WebSignInTest, PlainHttpOnlyInTheLocalEnvironment) {
    app.connection.webServicesUrl = "http://127.0.0.1:1/";
    Start("2");
    ASSERT_TRUE(app.connection.webSession && app.connection.oneTimeLogin);
    EXPECT_FALSE(app.connection.webSession->plainHttpAllowed);
    EXPECT_STREQ(app.connection.webSession->config.servicesBaseUrl.CStr(), "http://127.0.0.1:1/");
    EXPECT_STREQ(app.connection.webSession->config.clientId.CStr(), "com_zarvo_auth_desktop_vh");
    EXPECT_STREQ(app.connection.oneTimeLogin->languageCode.CStr(), "de");
    EXPECT_TRUE(recording->kept.empty());
}

TEST_F(WebSignInTest, TheClientTickReadsTheWebReplies) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    ASSERT_TRUE(app.connection.webSession->plainHttpAllowed);
    app.SetState(10);
    app.connection.webSession->PostTokenGrant(TokenGrant{});
    app.connection.oneTimeLogin->Start();
    for (int i = 0; i < 5000; ++i) {
        app.interfaces.session->ClientMainTick(static_cast<uint32_t>(i), 5, true);
        if (app.connection.webSession->state == kWebIdle && app.connection.oneTimeLogin->state == kOneTimeIdle) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_STREQ(app.connection.webSession->accessToken.CStr(), "loopback-access");
    EXPECT_EQ(app.connection.oneTimeLogin->outcomeCode, 0);
}

TEST_F(WebSignInTest, WebOutcomeHookHandsOverTheSessionTokenOfItsSource) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    LoginHooks& hooks = WireFlow();
    ASSERT_TRUE(hooks.takeWebOutcome);
    struct Case {
        const char* name;
        int32_t mode;  // 2 the one-time sign-in, 3 the web session's own outcome
        int32_t code;
        const char* token;
        int32_t answer;  // what the hook gives the flow
    };
    const Case cases[] = {
        {"web, nothing yet", 3, kWebNoOutcome, "", -2},
        {"web, a token", 3, 0, "play-1", 0},
        {"web, a token with the web flag", 3, 1407, "play-2", 1407},
        {"one-time, nothing yet", 2, -2, "", -2},
        {"one-time, a token", 2, 0, "once-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode == 3) {
            app.connection.webSession->outcomeCode = c.code;
            app.connection.webSession->outcomeText.AssignCString(c.token);
        } else {
            app.connection.oneTimeLogin->outcomeCode = c.code;
            app.connection.oneTimeLogin->token.AssignCString(c.token);
        }
        std::string text = "left over";
        EXPECT_EQ(hooks.takeWebOutcome(c.mode, text), c.answer);
        if (c.answer == -2) {
            EXPECT_EQ(text, "left over");
            continue;
        }
        EXPECT_EQ(text, c.token);
        // Taken out of its source: a second ask waits again.
        EXPECT_EQ(hooks.takeWebOutcome(c.mode, text), -2);
    }
}

TEST_F(WebSignInTest, FailedWebOutcomeRevokesTheRefreshToken) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    LoginHooks& hooks = WireFlow();
    app.connection.webSession->accessToken.AssignCString("access-1");
    app.connection.webSession->refreshToken.AssignCString("refresh-1");
    app.connection.webSession->outcomeCode = 1403;
    std::string text;
    EXPECT_EQ(hooks.takeWebOutcome(3, text), -1);
    EXPECT_EQ(text, "");
    ASSERT_TRUE(server.WaitFor(webservices::Route::kRevoke, 1, 5000));
    EXPECT_EQ(server.Requests().back().FormField("token"), "refresh-1");

    // Without the web records there is nothing to wait for: the flow fails.
    StopWebSignIn(app);
    EXPECT_EQ(hooks.takeWebOutcome(3, text), -1);
    EXPECT_FALSE(hooks.hasAccessToken());
    EXPECT_FALSE(hooks.tokenReplyPending());
}

TEST_F(WebSignInTest, GrantExchangeHookPostsTheGrantAndTheFlowWaitsForTheTokens) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    LoginHooks& hooks = WireFlow();
    // A grant of fewer than five texts is not a grant: nothing goes out.
    hooks.exchangeTokenGrant({"a", "b"});
    EXPECT_FALSE(hooks.tokenReplyPending());
    hooks.exchangeTokenGrant({"urn:grant", "tok-9", "https://x/back", "sig-3", "Display"});
    EXPECT_TRUE(hooks.tokenReplyPending());
    ASSERT_TRUE(server.WaitFor(webservices::Route::kToken, 1, 5000));
    const webservices::Request request = server.Requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.FormField("grant_type"), "urn:grant");
    EXPECT_EQ(request.FormField("token"), "tok-9");
    EXPECT_EQ(request.FormField("redirTo"), "https://x/back");
    EXPECT_EQ(request.FormField("sig"), "sig-3");
    ASSERT_TRUE(Until([&] { return !hooks.tokenReplyPending(); }));
    EXPECT_TRUE(hooks.hasAccessToken());
    EXPECT_STREQ(app.connection.webSession->accessToken.CStr(), "loopback-access");
}

TEST_F(WebSignInTest, PlaySessionHookAsksOnlyWithAnAccessToken) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    LoginHooks& hooks = WireFlow();
    app.connection.loginFlow->authMode = 0;
    hooks.requestPlaySession();
    EXPECT_EQ(server.Count(webservices::Route::kPlaySession), 0u);
    app.connection.webSession->accessToken.AssignCString("access-1");
    app.connection.webSession->accessDeadlineMs = app.connection.webSession->clock() + 3600 * 1000;
    hooks.requestPlaySession();
    ASSERT_TRUE(server.WaitFor(webservices::Route::kPlaySession, 1, 5000));
}

}  // namespace
}  // namespace kel

// The web sign-in as the application starts it: the old direct-login
// password moves from its settings group into the credential store and is
// blanked there, the web session takes its services address and the local
// rule for plain http, and the client tick reads its replies.
#include "app/web_sign_in.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/login_wiring.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "audio/audio_system.h"
#include "cache/kvstore_test_support.h"
#include "core/threads/thread_registry.h"
#include "platform/error_pages.h"
#include "platform/http/http_request.h"
#include "platform/user_folder.h"
#include "web/account_appeal.h"
#include "web/credential_store.h"
#include "web/login_blocks.h"
#include "web/login_flow.h"
#include "web/one_time_login.h"
#include "web/web_session.h"
#include "webservices/account_appeal_peer.h"
#include "webservices/loopback_web_services.h"

namespace kel {
namespace {

// Stands in for the desktop's store, which this suite has no session bus for.
class RecordingStore final : public CredentialStore {
public:
    // Name and secret are joined with a colon, so one comparison of `kept` checks the key, the
    // value and the number of calls together. The answer is true each time, so the caller sees a
    // store that took the secret.
    bool Store(const char* name, const std::string& secret) override {
        kept.push_back(std::string(name) + ":" + secret);
        return true;
    }
    std::vector<std::string> kept;
};

// A test seeds old settings and sets `webServicesUrl` before Start, because Start runs
// StartWebSignIn, which reads them. WireFlow comes after Start, once the web records its hooks
// work on exist.
class WebSignInTest : public ::testing::Test {
protected:
    // The base folders point into the temporary folder before the storage owner is made, so the
    // stores of a test stay apart from a real user's.
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        app.data.storageOwner = std::make_unique<KeyValueStorageOwner>("Game");
        owner = app.data.storageOwner.get();
    }
    // The users go before what they use: first the login flow, then the web records, then the
    // session with its settings groups. The flush comes last but one because it needs the owner
    // alive, and each borrowed pointer is cleared once its object is gone.
    void TearDown() override {
        app.connection.loginFlow.reset();
        flow = nullptr;
        StopWebSignIn(app);
        app.interfaces.session.reset();
        session = nullptr;
        EXPECT_TRUE(owner->FlushStores(20000));
        app.data.storageOwner.reset();
    }
    // `environment` is the third launch parameter: "4" is the local one, where plain http is
    // allowed, and "2" is one where it is not. The session and the credential store are both in
    // place before StartWebSignIn, which moves the old password from the session's group into the
    // store.
    void Start(const char* environment) {
        app.parameters = LaunchParameters::Parse({"myrclient", "27", environment, "26", "1"});
        app.interfaces.session = std::make_unique<ClientSession>(app);
        session = app.interfaces.session.get();
        // The tick's full path, as once the renderer stands.
        app.render.objectsReady = 1;
        auto store = std::make_unique<RecordingStore>();
        // The raw pointer is taken before the move empties `store`. It is good only while the
        // application keeps this store, so a test that puts in another must not use `recording`
        // afterwards.
        recording = store.get();
        app.connection.credentialStore = std::move(store);
        StartWebSignIn(app);
    }

    // The login flow with the hooks the application gives it.
    LoginHooks& WireFlow() {
        // The returned hooks are a member of the flow, so the reference lasts until the flow is
        // reset. They reach the web records through the application, which lets a test stop those
        // records and still call the hooks.
        app.connection.loginFlow = std::make_unique<LoginFlow>(app);
        flow = app.connection.loginFlow.get();
        std::string error;
        EXPECT_TRUE(WireLoginFlow(app, error)) << error;
        return flow->hooks;
    }
    // Ticks the web records until `done`, at most 5 s.
    bool Until(const std::function<bool()>& done) {
        // The condition is asked before each tick, so one that already holds costs no tick, and
        // once more after the loop, so one met by the last tick still counts. `done` therefore
        // runs several times and must not change what it tests. Start must have run, since both
        // records are used unchecked.
        for (int i = 0; i < 5000 && !done(); ++i) {
            app.connection.webSession->Tick();
            app.connection.oneTimeLogin->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Members are destroyed in reverse order, so the folder outlives the application and its
    // stores. The thread registry stands before the application for the same reason: its address
    // is handed to the constructor.
    kvtest::TempFolder temp_;
    ThreadRegistry threads;
    MyrApp app{nullptr, &threads};
    // Borrowed from the application, which owns them.
    KeyValueStorageOwner* owner = nullptr;
    ClientSession* session = nullptr;
    LoginFlow* flow = nullptr;
    RecordingStore* recording = nullptr;
};

TEST_F(WebSignInTest, TheOldDirectLoginPasswordMovesIntoTheCredentialStoreAndLeavesTheGroup) {
    {
        // The seeding group lives in its own block and is flushed there, so the old entries are
        // stored and this handle is closed before Start brings up the session.
        SettingsGroup old;
        old.Open(*owner, 1, "directlogin");
        // The old group holds the password in Rot13, which turns letters and leaves digits:
        // "Secret-7" is kept as "Frperg-7". The credential store must get the plain form back.
        const std::string rotated = test::Rot13("Secret-7");
        old.Set("password", rotated.data(), static_cast<uint32_t>(rotated.size()));
        old.Set("username", "tester", 6);
        ASSERT_TRUE(owner->FlushStores(20000));
    }
    Start("4");
    EXPECT_EQ(recording->kept, (std::vector<std::string>{"directlogin:Secret-7"}));
    EXPECT_EQ(session->DirectLoginGroup().GetLength("password"), 0u);
    EXPECT_EQ(session->DirectLoginUser(), "tester");
    // A length of 0 would fit a blank entry as well as a missing one. The count of 1 shows that
    // the password no longer counts as an entry.
    EXPECT_EQ(session->DirectLoginGroup().EntryCount(), 1u) << "only the user name is left";
}

TEST_F(WebSignInTest, PlainHttpOnlyInTheLocalEnvironment) {
    app.connection.webServicesUrl = "http://127.0.0.1:1/";
    Start("2");
    ASSERT_TRUE(app.connection.webSession && app.connection.oneTimeLogin);
    // The http address is still copied into the configuration, as the next check shows; outside
    // the local environment it is the flag that withholds plain http.
    EXPECT_FALSE(app.connection.webSession->plainHttpAllowed);
    EXPECT_STREQ(app.connection.webSession->config.servicesBaseUrl.CStr(), "http://127.0.0.1:1/");
    EXPECT_STREQ(app.connection.webSession->config.clientId.CStr(), "com_zarvo_auth_desktop_vh");
    EXPECT_STREQ(app.connection.oneTimeLogin->languageCode.CStr(), "de");
    // No old password was seeded here, so the move must not store an empty one.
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
        // The session's own tick is called instead of Until, because Until ticks the web records
        // itself and would hide a client tick that leaves them out.
        session->ClientMainTick(static_cast<uint32_t>(i), 5, true);
        if (app.connection.webSession->state == kWebIdle &&
            app.connection.oneTimeLogin->state == kOneTimeIdle)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Running out of turns does not fail the loop itself; the token and the outcome code checked
    // here show whether both replies were read.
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
        // The value -2 tells the flow to go on waiting; other values end the wait and come with
        // the token.
        int32_t answer;  // what the hook gives the flow
    };
    // For example, the third row sets code 1407 and text "play-2": the first ask must give 1407
    // and "play-2", the second -2. So 1407 is passed on with its token and not treated as a
    // failure.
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
        // The text starts with a marker, so a hook that clears or overwrites it while there is no
        // outcome yet is caught.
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

TEST_F(WebSignInTest, FailedWebOutcomeRevokesTheRefreshTokenOnce) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    LoginHooks& hooks = WireFlow();
    // The tokens and the code are set by hand, as if a sign-in had gone through and the play
    // session had then been refused. The refresh token is what the revocation must carry.
    app.connection.webSession->accessToken.AssignCString("access-1");
    app.connection.webSession->refreshToken.AssignCString("refresh-1");
    app.connection.webSession->outcomeCode = 1403;
    // The wait for the web outcome, as the login's step 290 runs it.
    flow->kind = LoginFlow::kKindLobby;
    flow->authMode = 3;
    flow->step = 290;
    // The step is called directly, so the flow needs none of the earlier steps. Code 1403 takes it
    // from 290 to 0, which ends the login, with 65 as the result for the lobby.
    flow->StepAwaitWebToken();
    EXPECT_EQ(flow->step, 0);
    EXPECT_EQ(flow->lobbyResult, 65);
    ASSERT_TRUE(server.WaitFor(webservices::Route::kRevoke, 1, 5000));
    EXPECT_EQ(server.Requests().back().FormField("token"), "refresh-1");
    ASSERT_TRUE(Until([&] { return app.connection.webSession->state == kWebIdle; }));
    // WaitFor returns at the first revocation, so a second one could still be on its way. The
    // pause after the session is idle gives it time to show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Count(webservices::Route::kRevoke), 1u) << "the refresh token was posted twice";

    // Without the web records there is nothing to wait for: the flow fails.
    StopWebSignIn(app);
    std::string text;
    // The answer must be -1 and not -2, since with the records gone a flow told to wait would
    // never get an outcome.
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
    // The order of the texts matters: the first four become grant_type, token, redirTo and sig in
    // the posted form, as checked below.
    hooks.exchangeTokenGrant({"urn:grant", "tok-9", "https://x/back", "sig-3", "Display"});
    EXPECT_TRUE(hooks.tokenReplyPending());
    ASSERT_TRUE(server.WaitFor(webservices::Route::kToken, 1, 5000));
    const webservices::Request request = server.Requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.FormField("grant_type"), "urn:grant");
    EXPECT_EQ(request.FormField("token"), "tok-9");
    EXPECT_EQ(request.FormField("redirTo"), "https://x/back");
    EXPECT_EQ(request.FormField("sig"), "sig-3");
    // That the server has the request does not end the wait: the reply is taken in by the
    // session's tick, so the hook reports it pending until Until has ticked.
    ASSERT_TRUE(Until([&] { return !hooks.tokenReplyPending(); }));
    EXPECT_TRUE(hooks.hasAccessToken());
    EXPECT_STREQ(app.connection.webSession->accessToken.CStr(), "loopback-access");
}

TEST_F(WebSignInTest, PlaySessionHookAsksOnlyWithAnAccessToken) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    LoginHooks& hooks = WireFlow();
    flow->authMode = 0;
    hooks.requestPlaySession();
    EXPECT_EQ(server.Count(webservices::Route::kPlaySession), 0u);
    app.connection.webSession->accessToken.AssignCString("access-1");
    // The token also needs a deadline ahead of the session's own clock, here 3600 * 1000 =
    // 3,600,000 ms or one hour, so that it counts as still valid.
    app.connection.webSession->accessDeadlineMs = app.connection.webSession->clock() + 3600 * 1000;
    hooks.requestPlaySession();
    ASSERT_TRUE(server.WaitFor(webservices::Route::kPlaySession, 1, 5000));
}

using test::MemoryCredentialStore;

// The browser opener's runs, recorded instead of started.
struct RecordingOpener final : BrowserOpener {
    // The argument list ends with a null, so argv[1], the page, is read only when argv[0], the
    // program, is there. The 0 returned stands for a successful run.
    int Run(const char* const* argv) override {
        if (argv[0] && argv[1]) opened.emplace_back(argv[1]);
        return 0;
    }
    std::vector<std::string> opened;
};

TEST_F(WebSignInTest, TrustValuesAnOlderClientLeftInTotpMoveIntoTheCredentialStore) {
    {
        SettingsGroup old;
        old.Open(*owner, 1, "totp");
        // The value is decimal text of 10 characters. 4000000000 is above 2147483647, the largest
        // signed 32-bit number, so it comes back right only if it is read as unsigned.
        old.Set("-1", "4000000000", 10);
        ASSERT_TRUE(owner->FlushStores(20000));
    }
    Start("4");
    auto store = std::make_unique<MemoryCredentialStore>();
    MemoryCredentialStore& items = *store;
    // This frees the recording store, so `recording` dangles from here on; `items` was bound
    // before the move and stays good while the application keeps the new store.
    app.connection.credentialStore = std::move(store);
    LoginHooks& hooks = WireFlow();
    uint32_t value = 0;
    ASSERT_TRUE(hooks.findTrust(-1, value));
    EXPECT_EQ(value, 4000000000u);
    EXPECT_EQ(items.items["-1"], "4000000000");
    EXPECT_EQ(flow->totpGroup.GetLength("-1"), 0u);
    EXPECT_EQ(flow->totpGroup.EntryCount(), 0u) << "the key leaves the group";
    // A key that was never kept is reported as not found, not as a trust value of 0.
    EXPECT_FALSE(hooks.findTrust(-2, value));
}

TEST_F(WebSignInTest, TheLoginGroupKeepsTheAccountKeyAndTheDisplayName) {
    Start("4");
    LoginHooks& hooks = WireFlow();
    flow->LobbyLoginWithPassword("tester", "pw");
    ASSERT_EQ(flow->step, 10);
    flow->Cancel();
    int32_t hash = 0;
    // The expected key is hash * 31 + character, in unsigned arithmetic because signed overflow is
    // undefined. "te" gives 116 * 31 + 101 = 3697; the whole of "tester" gives 3417797823, which
    // wraps to -877169473 as a signed number.
    for (char c : std::string("tester"))
        hash = static_cast<int32_t>(static_cast<uint32_t>(hash) * 31u + static_cast<uint32_t>(c));
    hooks.storeDisplayName("Zed");
    hooks.storeDisplayName("Zed");  // unchanged: nothing more is written
    ASSERT_TRUE(owner->FlushStores(20000));
    SettingsGroup login;
    login.Open(*owner, 1, "login");
    int32_t kept = 0;
    ASSERT_TRUE(login.GetInt("atotp", kept));
    EXPECT_EQ(kept, hash);
    char name[8] = {};
    // `length` goes in as the room in the buffer and comes back as the bytes read, 3 for "Zed".
    // The string is built from that length and needs no closing zero.
    uint32_t length = sizeof name;
    ASSERT_TRUE(login.GetBytes("dn", name, length));
    EXPECT_EQ(std::string(name, length), "Zed");
    // A login without a name reuses the key kept there.
    flow->accountKey = 0;
    flow->tokenLogin = true;
    flow->Begin(LoginFlow::kKindLobby, &flow->LobbyLink(), "", "", "", false, false, false, false, -1);
    EXPECT_EQ(flow->accountKey, hash);
    flow->Cancel();
}

TEST_F(WebSignInTest, PagesOpenThroughTheDesktopsBrowserOpener) {
    Start("4");
    LoginHooks& hooks = WireFlow();
    RecordingOpener opener;
    SetBrowserOpener(&opener);
    EXPECT_TRUE(hooks.openUrl("https://sign.example.com/in?x=1"));
    // A page that is not a web address is refused before the opener runs, so the list below holds
    // only the first one.
    EXPECT_FALSE(hooks.openUrl("file:///etc/passwd"));
    // The opener is a local object held by pointer, so it is taken out again before it goes out of
    // scope.
    SetBrowserOpener(nullptr);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://sign.example.com/in?x=1"}));
}

TEST_F(WebSignInTest, WithoutARunningCacheClientTheRequestWaits) {
    Start("4");
    LoginHooks& hooks = WireFlow();
    ASSERT_EQ(app.data.kx9Client, nullptr);
    // With no client to ask, each archive must count as still pending; counting it as ready would
    // let the login go on without its data.
    for (uint8_t archive : kLoginArchives) EXPECT_TRUE(hooks.archivePending(archive)) << int(archive);
}

TEST_F(WebSignInTest, SocialSignInInitiatesOpensThePageAndWaitsForItsToken) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    WireFlow();
    RecordingOpener opener;
    SetBrowserOpener(&opener);
    ASSERT_TRUE(StartSocialSignIn(app));
    EXPECT_EQ(flow->kind, LoginFlow::kKindLobby);
    EXPECT_EQ(flow->authMode, 2);
    EXPECT_TRUE(flow->tokenLogin);
    EXPECT_EQ(flow->step, 10);
    EXPECT_FALSE(StartSocialSignIn(app)) << "a second start while the login runs";
    ASSERT_TRUE(server.WaitFor(webservices::Route::kInitiate, 1, 5000));
    // The page opens only after the reply to the initiate request has been read by a tick, so the
    // server having seen the request is not enough.
    ASSERT_TRUE(Until([&] { return !opener.opened.empty(); }));
    SetBrowserOpener(nullptr);
    EXPECT_NE(opener.opened[0].find("google/v1/social/login/"), std::string::npos) << opener.opened[0];
    flow->Cancel();
}

TEST_F(WebSignInTest, TheAccountAppealRunsOnTheClientTickAndOpensOnlyAnAllowedPage) {
    webservices::LoopbackWebServices server;
    webservices::AccountAppealPeer peer;
    // The responder holds the peer by reference, so a page set later in the loop is the one it
    // answers with.
    server.SetResponder(webservices::Route::kAccountAppeal,
                        [&peer](const webservices::Request& r) { return peer.Respond(r); });
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    AccountAppealRequest* appeal = app.connection.accountAppeal.get();
    ASSERT_NE(appeal, nullptr);
    EXPECT_EQ(std::string(appeal->servicesBase.CStr()), server.BaseUrl())
        << "a local set-up asks its own services";
    RecordingOpener opener;
    SetBrowserOpener(&opener);
    app.SetState(10);
    // The page the services name, and one no server may have opened.
    const std::string pages[] = {peer.page, "http://elsewhere.example/appeal"};
    const int32_t outcomes[] = {AccountAppealRequest::kOpened, AccountAppealRequest::kFailed};
    for (int c = 0; c < 2; ++c) {
        peer.page = pages[c];
        int32_t outcome = -1;
        bool done = false;
        for (int i = 0; i < 5000 && !done; ++i) {
            // Poll is asked again with the same name until it reports an end, and the client tick
            // moves the request on in between. Each round has its own name, "tester0" then
            // "tester1", so the second is a new request and not the answer to the first.
            done = appeal->Poll("tester" + std::to_string(c), outcome);
            session->ClientMainTick(static_cast<uint32_t>(i), 5, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done) << pages[c];
        EXPECT_EQ(outcome, outcomes[c]) << pages[c];
    }
    SetBrowserOpener(nullptr);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{pages[0]}));
    EXPECT_EQ(peer.Faults(), std::vector<std::string>{});
    // Both rounds reached the services, so the second page was turned down by the client after the
    // reply and not for want of a request.
    EXPECT_EQ(peer.Payloads().size(), 2u);
}

// A reset while the social sign-in runs stops the one-time login, whose
// request is cancelled and which polls no more, and ends the login's music,
// jingle and sounds.
TEST_F(WebSignInTest, AResetDuringASocialSignInStopsItsPollingAndTheLoginSounds) {
    webservices::LoopbackWebServices server;
    app.connection.webServicesUrl = server.BaseUrl();
    Start("4");
    WireFlow();
    app.sound.audioSystem = std::make_unique<AudioSystem>();
    AudioSystem& audio = *app.sound.audioSystem;
    app.SetState(10);
    ASSERT_TRUE(StartSocialSignIn(app));
    OneTimeLogin& oneTime = *app.connection.oneTimeLogin;
    ASSERT_NE(oneTime.state, kOneTimeIdle);
    // This second reference keeps the request alive after the reset lets go of it, so its abort
    // flag can still be read.
    SharedRef<HttpRequest> request = oneTime.request;
    ASSERT_TRUE(request);
    // The sound fields get values other than their idle ones, so the checks below can tell a real
    // stop from fields that were never set.
    audio.musicId = 12;
    audio.jingleActive = true;
    audio.jingleId = 40;

    flow->Reset(false);
    EXPECT_EQ(flow->step, 0);
    EXPECT_EQ(oneTime.state, kOneTimeIdle);
    EXPECT_EQ(request->abortFlag.load(), 1) << "the pending request goes on";
    EXPECT_EQ(audio.musicId, -1) << "the music plays on";
    EXPECT_FALSE(audio.jingleActive);
    EXPECT_EQ(audio.jingleId, -1);
    // The reset ends the login only; the application's state stays as it was.
    EXPECT_EQ(app.GetState(), 10);
    // Fifty ticks with 2 ms between them leave at least 100 ms in which a late reply or another
    // poll could start the sign-in again.
    for (int i = 0; i < 50; ++i) {
        session->ClientMainTick(static_cast<uint32_t>(i), 5, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(oneTime.state, kOneTimeIdle) << "the sign-in polls again";
    EXPECT_EQ(flow->step, 0);
}

}  // namespace
}  // namespace kel

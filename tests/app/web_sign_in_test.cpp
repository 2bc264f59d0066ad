// The web sign-in as the application starts it: the old direct-login
// password moves from its settings group into the credential store and is
// blanked there, the web session takes its services address and the local
// rule for plain http, and the client tick reads its replies.
#include "app/web_sign_in.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/client_session.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "core/threads/thread_registry.h"
#include "platform/user_folder.h"
#include "web/credential_store.h"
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
        owner = std::make_unique<KeyValueStorageOwner>("Game");
        app.storageOwner = owner.get();
    }
    void TearDown() override {
        StopWebSignIn(app);
        session.reset();
        app.session = nullptr;
        EXPECT_TRUE(owner->FlushStores(20000));
        app.storageOwner = nullptr;
    }
    void Start(const char* environment) {
        app.parameters = LaunchParameters::Parse({"myrclient", "27", environment, "26", "1"});
        session = std::make_unique<ClientSession>(app);
        app.session = session.get();
        auto store = std::make_unique<RecordingStore>();
        recording = store.get();
        app.credentialStore = std::move(store);
        StartWebSignIn(app);
    }

    kvtest::TempFolder temp_;
    ThreadRegistry threads;
    MyrApp app{nullptr, &threads};
    std::unique_ptr<KeyValueStorageOwner> owner;
    std::unique_ptr<ClientSession> session;
    RecordingStore* recording = nullptr;
};

TEST_F(WebSignInTest, TheOldDirectLoginPasswordMovesIntoTheCredentialStoreAndIsBlanked) {
    {
        SettingsGroup old;
        old.Open(*owner, 1, "directlogin");
        const std::string rotated = ClientSession::Rot13("Secret-7");
        old.Set("password", rotated.data(), static_cast<uint32_t>(rotated.size()));
        old.Set("username", "tester", 6);
        ASSERT_TRUE(owner->FlushStores(20000));
    }
    Start("4");
    EXPECT_EQ(recording->kept, (std::vector<std::string>{"directlogin:Secret-7"}));
    EXPECT_EQ(session->DirectLoginGroup().GetLength("password"), 0u);
    EXPECT_EQ(session->DirectLoginUser(), "tester");
}

TEST_F(WebSignInTest, PlainHttpOnlyInTheLocalEnvironment) {
    app.webServicesUrl = "http://127.0.0.1:1/";
    Start("2");
    ASSERT_TRUE(app.webSession && app.oneTimeLogin);
    EXPECT_FALSE(app.webSession->plainHttpAllowed);
    EXPECT_STREQ(app.webSession->config.servicesBaseUrl.CStr(), "http://127.0.0.1:1/");
    EXPECT_STREQ(app.webSession->config.clientId.CStr(), "com_zarvo_auth_desktop_vh");
    EXPECT_STREQ(app.oneTimeLogin->languageCode.CStr(), "de");
    EXPECT_TRUE(recording->kept.empty());
}

TEST_F(WebSignInTest, TheClientTickReadsTheWebReplies) {
    webservices::LoopbackWebServices server;
    app.webServicesUrl = server.BaseUrl();
    Start("4");
    ASSERT_TRUE(app.webSession->plainHttpAllowed);
    app.SetState(10);
    app.webSession->PostTokenGrant(TokenGrant{});
    app.oneTimeLogin->Start();
    for (int i = 0; i < 5000; ++i) {
        session->ClientMainTick(static_cast<uint32_t>(i), 5, true);
        if (app.webSession->state == kWebIdle && app.oneTimeLogin->state == kOneTimeIdle) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_STREQ(app.webSession->accessToken.CStr(), "loopback-access");
    EXPECT_EQ(app.oneTimeLogin->outcomeCode, 0);
}

}  // namespace
}  // namespace kel

// The one-time sign-in against the loopback web services: the initiate reply
// opens the sign-in page, polls come every two seconds at the earliest, and
// each refusal ends with its outcome and empty codes.
#include "web/one_time_login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_pages.h"
#include "web/web_session.h"
#include "web_test_util.h"
#include "webservices/loopback_web_services.h"

namespace kel {
namespace {

using webservices::Answer;
using webservices::LoopbackWebServices;
using webservices::RedirectAnswer;
using webservices::Route;

int64_t g_now = 0;
int64_t TestClock() { return g_now; }

class RecordingOpener final : public BrowserOpener {
public:
    int Run(const char* const* argv) override {
        urls.emplace_back(argv[1]);
        return 0;
    }
    std::vector<std::string> urls;
};

class OneTimeLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 50'000;
        base.AssignCString(server.BaseUrl().c_str());
        login.clock = TestClock;
        login.plainHttpAllowed = true;  // the loopback server is the local environment
        SetBrowserOpener(&opener);
    }
    void TearDown() override { SetBrowserOpener(nullptr); }
    // Ticks until the exchange is idle with an outcome.
    void Settle() {
        ASSERT_TRUE(test::TickUntil([&] { login.Tick(); }, [&] { return login.state == kOneTimeIdle; }))
            << "state stayed " << login.state;
    }

    LoopbackWebServices server;
    String base;
    OneTimeLogin login{&base, 6};
    RecordingOpener opener;
};

TEST_F(OneTimeLoginTest, InitiateOpensTheSignInPageThenPollsForTheToken) {
    login.Start();
    EXPECT_EQ(login.state, kOneTimeInitiating);
    Settle();
    EXPECT_EQ(login.outcomeCode, 0);
    EXPECT_STREQ(login.token.CStr(), "loopback-otl");
    EXPECT_STREQ(login.loginCode.CStr(), "LC123");
    ASSERT_EQ(opener.urls.size(), 1u);
    EXPECT_EQ(opener.urls[0], server.BaseUrl() + "google/v1/social/login/es-mx?loginCode=LC123");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "//pts/v1/initiate/");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
    EXPECT_EQ(requests[1].path, "//pts/v1/poll/PC456");
}

TEST_F(OneTimeLoginTest, AnInitiateWithoutALoginCodeStillOpensThePage) {
    server.SetAnswer(Route::kInitiate, {200, R"({"pollingCode":"P"})"});
    login.Start();
    Settle();
    ASSERT_EQ(opener.urls.size(), 1u);
    EXPECT_EQ(opener.urls[0], server.BaseUrl() + "google/v1/social/login/es-mx?loginCode=");
}

TEST_F(OneTimeLoginTest, AFailedInitiateEndsWith1403AndNoPolling) {
    for (Answer answer : {Answer{500, "{}"}, Answer{200, R"({"loginCode":{"a":1}})"}}) {
        server.SetAnswer(Route::kInitiate, answer);
        login.Start();
        Settle();
        EXPECT_EQ(login.outcomeCode, 1403);
        EXPECT_STREQ(login.loginCode.CStr(), "");
    }
    EXPECT_EQ(server.Count(Route::kPoll), 0u);
    EXPECT_TRUE(opener.urls.empty());
}

TEST_F(OneTimeLoginTest, ANotYetAnswerHoldsTheNextLookForTwoSeconds) {
    server.QueueAnswer(Route::kPoll, {202, "{}"});
    login.Start();
    ASSERT_TRUE(test::TickUntil([&] { login.Tick(); }, [&] { return login.lastPollMs != 0; }));
    EXPECT_EQ(login.lastPollMs, g_now);
    // The second answer has arrived, but it is not looked at before 2000 ms.
    ASSERT_TRUE(server.WaitFor(Route::kPoll, 2, 5000));
    g_now += 1999;
    for (int i = 0; i < 50; ++i) login.Tick();
    EXPECT_EQ(login.state, kOneTimePolling);
    EXPECT_EQ(login.outcomeCode, -2);
    g_now += 1;
    Settle();
    EXPECT_EQ(login.outcomeCode, 0);
    EXPECT_STREQ(login.token.CStr(), "loopback-otl");
}

TEST_F(OneTimeLoginTest, RefusalsOfThePoll) {
    struct Case {
        Answer answer;
        int32_t code;
    } cases[] = {
        {{401, "{}"}, 1404}, {{403, "{}"}, 1401}, {{500, "{}"}, 1403}, {{404, "{}"}, 1403},
        {{200, R"({"otlToken":[1]})"}, 1403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        server.SetAnswer(Route::kPoll, c.answer);
        login.Start();
        Settle();
        EXPECT_EQ(login.outcomeCode, c.code);
        EXPECT_STREQ(login.loginCode.CStr(), "");
        EXPECT_STREQ(login.pollingCode.CStr(), "");
        EXPECT_STREQ(login.token.CStr(), "");
    }
}

TEST_F(OneTimeLoginTest, AnUnreachableServiceEndsWith1403) {
    String dead;
    dead.AssignCString("http://127.0.0.1:1/");
    OneTimeLogin other(&dead, 0);
    other.plainHttpAllowed = true;
    other.Start();
    ASSERT_TRUE(test::TickUntil([&] { other.Tick(); }, [&] { return other.state == kOneTimeIdle; }));
    EXPECT_EQ(other.outcomeCode, 1403);
}

TEST_F(OneTimeLoginTest, PlainHttpIsRefusedOutsideTheLocalEnvironment) {
    test::CapturedLog log;
    OneTimeLogin strict(&base, 0);
    strict.Start();
    ASSERT_TRUE(test::TickUntil([&] { strict.Tick(); }, [&] { return strict.state == kOneTimeIdle; }));
    EXPECT_EQ(strict.outcomeCode, 1403);
    EXPECT_EQ(server.Requests().size(), 0u) << "the sign-in went over plain http";
    EXPECT_NE(log.Text().find("only over https"), std::string::npos) << log.Text();
}

TEST_F(OneTimeLoginTest, RedirectsAreNotFollowedAndLongRepliesFail) {
    LoopbackWebServices elsewhere;
    struct Case {
        const char* name;
        Route route;
        Answer answer;
    } cases[] = {
        {"initiate redirected", Route::kInitiate,
         RedirectAnswer(307, elsewhere.BaseUrl() + "pts/v1/initiate/")},
        {"poll redirected", Route::kPoll, RedirectAnswer(302, elsewhere.BaseUrl() + "pts/v1/poll/p")},
        {"poll past the limit", Route::kPoll,
         Answer{200, R"({"otlToken":"t"})" + std::string(kWebReplyMaxBytes, ' ')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetAnswer(Route::kInitiate, webservices::DefaultAnswer(Route::kInitiate));
        server.SetAnswer(Route::kPoll, webservices::DefaultAnswer(Route::kPoll));
        server.SetAnswer(c.route, c.answer);
        login.Start();
        Settle();
        EXPECT_EQ(login.outcomeCode, 1403);
        EXPECT_STREQ(login.token.CStr(), "");
    }
    EXPECT_EQ(elsewhere.Requests().size(), 0u);
}

TEST(OneTimeLoginLanguage, CodesOfTheSevenLanguages) {
    String base;
    const char* expected[] = {"en", "de", "fr", "pt", "nl", "es", "es-mx", ""};
    for (uint32_t id = 0; id < 8; ++id) EXPECT_STREQ(OneTimeLogin(&base, id).languageCode.CStr(), expected[id]);
}

}  // namespace
}  // namespace kel

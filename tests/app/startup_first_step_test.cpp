// The first start-up step: the 55 numbered launcher parameters read from
// argument lists, the launcher id, the window title from the game row, and
// the bounded wait for the launcher's handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_report_context.h"
#include "app/app_test_support.h"
#include "app/fake_launcher.h"
#include "app/launch_parameters.h"
#include "app/myr_app.h"
#include "app/startup_first_step.h"
#include "app/update_link.h"
#include "web/server_connector.h"
#include "core/threads/thread_registry.h"
#include "platform/diagnostic_sink.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

using Args = std::vector<std::string>;
using Kind = LaunchParameterKind;

// The kind of every parameter, 1 to 55.
TEST(LaunchParameterTable, KindsOfAllFiftyFive) {
    // f flag, i integer, t text, L language, E environment, G game; ten a row.
    const std::string expected =
        std::string("tfitftfiit") + "iittftitii" + "tttiiLEtii" + "fifitittit" + "iftiiGttfi" + "tfiif";
    ASSERT_EQ(expected.size(), 55u);
    for (int32_t n = 1; n <= 55; ++n) {
        Kind k = LaunchParameters::KindOf(n);
        char c = k == Kind::kFlag          ? 'f'
                 : k == Kind::kInteger     ? 'i'
                 : k == Kind::kText        ? 't'
                 : k == Kind::kLanguage    ? 'L'
                 : k == Kind::kEnvironment ? 'E'
                                           : 'G';
        EXPECT_EQ(c, expected[n - 1]) << "parameter " << n;
    }
}

TEST(LaunchParameterRead, EveryParameterDefaultsToFalseZeroEmptyOrRowZero) {
    LaunchParameters p = LaunchParameters::Parse({"myrclient"});
    for (int32_t n = 1; n <= 55; ++n) {
        const LaunchParameter& r = p.Record(n);
        EXPECT_EQ(r.number, n);
        EXPECT_FALSE(r.flag) << n;
        EXPECT_EQ(r.integer, 0) << n;
        EXPECT_TRUE(r.text.empty()) << n;
    }
    EXPECT_EQ(p.Language(), &LanguageTable[0]);
    EXPECT_EQ(p.Environment(), &EnvironmentTable[0]);
    EXPECT_EQ(p.Game(), &GameTable[0]);
    EXPECT_EQ(p.launcherId, 0u);
    EXPECT_FALSE(p.secureAddress);
}

TEST(LaunchParameterRead, TheExampleList) {
    LaunchParameters p = LaunchParameters::Parse(
        {"myrclient", "26", "1", "46", "0", "50", "3", "38", "see https://example.test/"});
    EXPECT_EQ(p.Language(), &LanguageTable[1]);
    EXPECT_EQ(p.Game(), &GameTable[0]);
    EXPECT_EQ(p.Text(38), "see https://example.test/");
    EXPECT_TRUE(p.secureAddress);
    EXPECT_EQ(p.Integer(50), 3);
    for (int32_t n = 1; n <= 55; ++n) {
        if (n == 26 || n == 46 || n == 50 || n == 38) continue;
        const LaunchParameter& r = p.Record(n);
        EXPECT_TRUE(!r.flag && r.integer == 0 && r.text.empty()) << "parameter " << n << " was set";
    }
}

struct ValueCase {
    Args args;
    int32_t number;
    std::string
        expected;  // flags "true"/"false", integers decimal, texts as they are, rows their index or "none"
};

std::string Describe(const LaunchParameters& p, int32_t n) {
    const LaunchParameter& r = p.Record(n);
    switch (r.kind) {
        case Kind::kFlag:
            return r.flag ? "true" : "false";
        case Kind::kInteger:
            return std::to_string(r.integer);
        case Kind::kText:
            return r.text;
        case Kind::kLanguage:
            return r.row ? std::to_string(static_cast<const LanguageRow*>(r.row) - LanguageTable) : "none";
        case Kind::kEnvironment:
            return r.row ? std::to_string(static_cast<const int32_t*>(r.row) - EnvironmentTable) : "none";
        case Kind::kGame:
            return r.row ? std::to_string(static_cast<const GameRow*>(r.row) - GameTable) : "none";
    }
    return "?";
}

class LaunchParameterValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(LaunchParameterValues, ConvertByKind) {
    LaunchParameters p = LaunchParameters::Parse(GetParam().args);
    EXPECT_EQ(Describe(p, GetParam().number), GetParam().expected) << "parameter " << GetParam().number;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchParameterValues,
    ::testing::Values(ValueCase{{"m", "26", "9"}, 26, "none"},           // outside rows 0 to 6
                      ValueCase{{"m", "26", "6"}, 26, "6"},              //
                      ValueCase{{"m", "26", "-1"}, 26, "none"},          //
                      ValueCase{{"m", "27", "10"}, 27, "10"},            //
                      ValueCase{{"m", "27", "11"}, 27, "none"},          //
                      ValueCase{{"m", "46", "4"}, 46, "4"},              //
                      ValueCase{{"m", "46", "5"}, 46, "none"},           //
                      ValueCase{{"m", "46", "x"}, 46, "0"},              // no digit reads as 0
                      ValueCase{{"m", "46", "4294967296"}, 46, "none"},  // never wraps to row 0
                      ValueCase{{"m", "31", "TRUE"}, 31, "false"},       // only "true" counts
                      ValueCase{{"m", "31", "true"}, 31, "true"},        //
                      ValueCase{{"m", "31", "true "}, 31, "false"},      //
                      ValueCase{{"m", "55", "1"}, 55, "false"},          //
                      ValueCase{{"m", "8", "12abc"}, 8, "12"},  // reading stops at the first other character
                      ValueCase{{"m", "8", "  -7"}, 8, "-7"},   // leading blanks and a sign
                      ValueCase{{"m", "8", "+5"}, 8, "5"},      //
                      ValueCase{{"m", "8", "abc"}, 8, "0"},     //
                      ValueCase{{"m", "8", "4294967297"}, 8, "1"},     // kept in 32 bits
                      ValueCase{{"m", "x", "8", "4000"}, 8, "0"},      // the 8 sits at an even position
                      ValueCase{{"m", "8", "1", "8", "2"}, 8, "1"},    // the first match wins
                      ValueCase{{"m", "8"}, 8, "0"},                   // a name with no value after it
                      ValueCase{{"m", "6", "tok en"}, 6, "tok en"},    // texts are copied as they stand
                      ValueCase{{"m", "0", "5", "47", "x"}, 47, "x"},  // parameter 0 has no record
                      ValueCase{{"m", "38", "HTTPS://a"}, 38, "HTTPS://a"}));

TEST(LaunchParameterRead, LauncherIdAndSecureAddress) {
    EXPECT_EQ(LaunchParameters::Parse({"m", "launcher", "1a2b"}).launcherId, 0x1A2Bu);
    EXPECT_EQ(LaunchParameters::Parse({"m", "launcher", "0x1A2B"}).launcherId, 0x1A2Bu);
    EXPECT_EQ(LaunchParameters::Parse({"m", "launcher", "zz"}).launcherId, 0u);
    EXPECT_EQ(LaunchParameters::Parse({"m", "launcher", ""}).launcherId, 0u);
    EXPECT_EQ(LaunchParameters::Parse({"m", "x", "launcher", "12"}).launcherId, 0u) << "even position";
    EXPECT_EQ(LaunchParameters::Parse({"m", "launcher", "ffffffffffffffff"}).launcherId, ~0ull);
    EXPECT_FALSE(LaunchParameters::Parse({"m", "38", "HTTPS://a"}).secureAddress)
        << "the match is case-sensitive";
    EXPECT_TRUE(LaunchParameters::Parse({"m", "38", "xhttps://"}).secureAddress) << "anywhere in the text";
}

using FirstStepTest = test::TracedAppTest;

TEST_F(FirstStepTest, TheGameRowTitlesTheWindow) {
    Args args = test::kGoodArgs;
    args[8] = "2";  // the value after "46"
    ASSERT_EQ(args[7], "46");
    ASSERT_TRUE(StartWith(args));
    EXPECT_EQ(app->parameters.Game(), &GameTable[2]);
    EXPECT_EQ(app->LauncherWindowInfo().title, "Hollow Tide");
    EXPECT_EQ(app->GetWindowCreateInfo().title, "Hollow Tide");
    ASSERT_FALSE(events.empty());
    app->Shutdown();
}

// The window request takes the configuration's size over its scale, rounded
// half away from zero, once: a size already there stays.
TEST_F(FirstStepTest, TheWindowRequestTakesTheScaledSizeOnce) {
    struct Case {
        uint32_t width, height;
        float scale;
        float expectedWidth, expectedHeight;
    };
    for (const Case& c : {Case{1280, 720, 2.0f, 640, 360}, Case{1281, 721, 2.0f, 641, 361},
                          Case{1280, 720, 1.0f, 1280, 720}, Case{1000, 700, 1.5f, 667, 467}}) {
        ThreadRegistry registry;
        MyrApp started(nullptr, &registry);
        started.openWindow = false;
        EXPECT_EQ(started.GetWindowCreateInfo().width, 0.0f) << "no size before the configuration";
        LaunchConfig config;
        config.args = test::kGoodArgs;
        config.windowWidth = c.width;
        config.windowHeight = c.height;
        config.scale = c.scale;
        ASSERT_TRUE(started.Start(config)) << started.StartupError();
        started.ApplyLaunchConfig();
        EXPECT_EQ(started.GetWindowCreateInfo().width, c.expectedWidth) << c.width << " at " << c.scale;
        EXPECT_EQ(started.GetWindowCreateInfo().height, c.expectedHeight) << c.height << " at " << c.scale;
        LaunchConfig other = config;
        other.windowWidth = 300;
        ASSERT_TRUE(started.Start(other)) << started.StartupError();
        started.ApplyLaunchConfig();
        EXPECT_EQ(started.GetWindowCreateInfo().width, c.expectedWidth) << "the first size stays";
        started.Shutdown();
    }
}

TEST_F(FirstStepTest, AQuitBeforeTheFirstProgressStopsTheStart) {
    app->quitRequested = true;
    EXPECT_FALSE(StartWith(test::kGoodArgs));
    EXPECT_EQ(events, (std::vector<std::string>{"progress 3"})) << "nothing was to be created";
    EXPECT_NE(app->StartupError().find("quit"), std::string::npos) << app->StartupError();
}

TEST_F(FirstStepTest, AnExceptionInsideTheStepIsReportedAndFailsTheStart) {
    struct Recording : ErrorReporter {
        std::string what;
        void ReportException(const KelException& e) override { what = e.Message(); }
        void ReportStdException(const std::exception& e) override { what = e.what(); }
    } reporter;
    ErrorReporter* before = CurrentErrorReporter();
    SetCurrentErrorReporter(&reporter);
    app->trace = [](const std::string& e) {
        if (e == "progress 3") throw std::runtime_error("progress display broke");
    };
    bool started = StartWith(test::kGoodArgs);
    SetCurrentErrorReporter(before);
    EXPECT_FALSE(started);
    EXPECT_EQ(reporter.what, "progress display broke");
    EXPECT_FALSE(app->StartupError().empty());
}

TEST_F(FirstStepTest, ALanguageOutsideTheTableRefusesTheStart) {
    Args args = test::kGoodArgs;
    ASSERT_EQ(args[9], "26");
    args[10] = "9";
    EXPECT_FALSE(StartWith(args));
    EXPECT_NE(app->StartupError().find("parameter 26"), std::string::npos) << app->StartupError();
    app->Shutdown();
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) {
    return std::vector<uint8_t>(b);
}

uint16_t Opcode(const std::vector<uint8_t>& frame) {
    return frame.size() >= 4 ? static_cast<uint16_t>(frame[2] << 8 | frame[3]) : 0xFFFF;
}

float ProgressOf(const std::vector<uint8_t>& frame) {
    uint32_t bits = static_cast<uint32_t>(frame[6]) << 24 | frame[7] << 16 | frame[8] << 8 | frame[9];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Args WithLauncher(uint64_t id) {
    Args args = test::kGoodArgs;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(id));
    args.insert(args.end(), {"launcher", hex});
    return args;
}

TEST_F(FirstStepTest, TheLinkComesUpAndCarriesTheProgress) {
    test::FakeLauncher launcher;
    ASSERT_TRUE(launcher.Made());
    ASSERT_TRUE(StartWith(WithLauncher(launcher.id))) << app->StartupError();
    ASSERT_NE(app->Launcher(), nullptr);
    EXPECT_EQ(app->Launcher()->GetState(), LauncherConnection::kLinked);
    EXPECT_FALSE(app->HasLoadingScreen());
    app->Shutdown();
    launcher.WaitForEnd();
    std::vector<std::vector<uint8_t>> messages = launcher.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], Bytes({0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03}))
        << "the protocol version first";
    std::vector<float> progress;
    for (const auto& m : messages)
        if (Opcode(m) == 13 && m.size() == 10) progress.push_back(ProgressOf(m));
    EXPECT_EQ(progress, (std::vector<float>{3, 6, 7, 10, 11, 12, 15, 16, 17, 18, 21, 24, 25}));
    // The shut-down names each of its stages 0 to 29 once, in order.
    std::vector<int> stages;
    for (const auto& m : messages)
        if (Opcode(m) == 22) stages.push_back(m.back());
    std::vector<int> expected(30);
    for (int i = 0; i < 30; ++i) expected[i] = i;
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(Opcode(messages.back()), 12) << "the goodbye comes last";
}

TEST_F(FirstStepTest, ALauncherQuitReachesTheMainThread) {
    // Quit (opcode 11) right after the reply, read on the pipe's thread.
    test::FakeLauncher launcher(0, test::FakeLauncher::Answer::kReply, {{4, 0, 0, 11, 0, 1}});
    ASSERT_TRUE(launcher.Made());
    // The quit may land during the start-up, which then stops at a progress report.
    bool started = StartWith(WithLauncher(launcher.id));
    app->running = started;
    for (int i = 0; i < 100000 && (app->running || !app->quitRequested); ++i) {
        app->Frames().Queue().RunAll([](const std::exception&) {});
        std::this_thread::yield();
    }
    EXPECT_FALSE(app->running);
    EXPECT_TRUE(app->quitRequested);
    app->Shutdown();
}

TEST_F(FirstStepTest, ARefusedHandshakeEndsTheWaitAtOnce) {
    test::FakeLauncher launcher(7);
    ASSERT_TRUE(launcher.Made());
    app->launcherWaitMs = 120000;
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(StartWith(WithLauncher(launcher.id)));
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_LT(waited, std::chrono::seconds(60)) << "the wait ran towards its limit after the end code";
    EXPECT_EQ(app->Launcher(), nullptr);
    EXPECT_NE(app->StartupError().find("end"), std::string::npos) << app->StartupError();
    EXPECT_TRUE(test::EventsWithPrefix(events, "create ").empty())
        << "nothing is built after a refused handshake";
    launcher.WaitForEnd();
    std::vector<std::vector<uint8_t>> messages = launcher.Messages();
    bool hundred = false, goodbye = false;
    for (const auto& m : messages) {
        hundred = hundred || (Opcode(m) == 13 && m.size() == 10 && ProgressOf(m) == 100.0f);
        goodbye = goodbye || Opcode(m) == 12;
    }
    EXPECT_TRUE(hundred) << "progress 100 before the goodbye";
    EXPECT_TRUE(goodbye);
}

TEST_F(FirstStepTest, ALauncherThatClosesItsPipeEndsTheWaitAtOnce) {
    test::FakeLauncher launcher(0, test::FakeLauncher::Answer::kCloseWithoutReply);
    ASSERT_TRUE(launcher.Made());
    app->launcherWaitMs = 120000;
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(StartWith(WithLauncher(launcher.id)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
    EXPECT_EQ(app->Launcher(), nullptr);
    // It says what happened, not that the launcher was slow.
    EXPECT_EQ(app->StartupError(),
              "myrclient: the launcher closed the link before its handshake; start the client from the "
              "launcher again");
}

TEST_F(FirstStepTest, NoPipesMeansNoStart) {
    // An id no launcher made pipes for.
    EXPECT_FALSE(StartWith(WithLauncher(0xFEEDF00Dull << 20)));
    EXPECT_EQ(app->Launcher(), nullptr);
    EXPECT_FALSE(app->StartupError().empty());
    EXPECT_TRUE(test::EventsWithPrefix(events, "create ").empty());
}

TEST(AppReportContextTest, TheReportAddressBeforeTheConnectorExists) {
    struct Case {
        Args args;
        const char* url;
    };
    const Case cases[] = {
        {{"m", "38", "https://game.test/path", "27", "0"}, "https://game.test:80"},
        {{"m", "38", "http://game.test:8080/", "27", "3", "50", "5"}, "http://game.test:7005"},
        {{"m", "38", "game.test", "27", "1", "50", "60000"}, "http://game.test:1464"},  // kept to 16 bits
    };
    for (const Case& c : cases) {
        ThreadRegistry threads;
        MyrApp app(nullptr, &threads);
        app.parameters = LaunchParameters::Parse(c.args);
        AppReportContext context(app);
        EXPECT_STREQ(context.ReportBaseUrl().CStr(), c.url) << c.args[2];
    }
}

// Once the connector exists the reports follow its world endpoint: the
// start-up's world, then the one a world switch or the lobby sets.
TEST(AppReportContextTest, TheReportAddressFollowsTheConnectorsWorld) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    app.parameters = LaunchParameters::Parse({"m", "38", "https://web.test/", "27", "3", "50", "5"});
    AppReportContext context(app);
    const int32_t environment = 3;
    EndpointConfig plain{&environment, false};
    EndpointConfig secure{&environment, true};
    app.connection.CreateConnector({ServerEndpoint(&plain, 9, "world.test", EndpointKind::kWorld, 40009, 50009),
                                    ServerEndpoint(&plain, 2, "lobby.test", EndpointKind::kLobby, 1, 2),
                                    ServerEndpoint(&plain, 3, "update.test", EndpointKind::kUpdate, 3, 4),
                                    ServerEndpoint(&plain, 3, "update.test", EndpointKind::kUpdate, 3, 4)});
    EXPECT_STREQ(context.ReportBaseUrl().CStr(), "http://world.test:7009");
    app.connection.serverConnector->SetEndpoint(12, "other.test", 40012, 50012);
    EXPECT_STREQ(context.ReportBaseUrl().CStr(), "http://other.test:7012");
    app.connection.serverConnector->worldEndpoint->owner = &secure;
    EXPECT_STREQ(context.ReportBaseUrl().CStr(), "https://other.test:50012");
    app.connection.serverConnector->worldEndpoint = SharedRef<ServerEndpoint>();
    EXPECT_STREQ(context.ReportBaseUrl().CStr(), "") << "a connector without a world has no address";
}

TEST(AppReportContextTest, TheTokenGoesIntoTheStateBlockOnlyWhenAsked) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    app.parameters = LaunchParameters::Parse({"m", "6", "s3cret", "27", "4"});
    AppReportContext context(app);
    EXPECT_STREQ(context.ClientToken().CStr(), "s3cret");
    EXPECT_EQ(context.Environment(), 4);
    ByteBuffer with, without;
    context.WriteStateRecord(with, true);
    context.WriteStateRecord(without, false);
    std::string a(reinterpret_cast<const char*>(with.Data()), with.Position());
    std::string b(reinterpret_cast<const char*>(without.Data()), without.Position());
    EXPECT_NE(a.find("s3cret"), std::string::npos);
    EXPECT_EQ(b.find("s3cret"), std::string::npos);
    EXPECT_EQ(a.size(), b.size() + 6);
    EXPECT_EQ(b.back(), '\0');
}

TEST(MainThreadCallsTest, RunsAtOnceOnTheMainThreadAndQueuesFromAWorker) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    int ranHere = 0;
    app.RunOnMainThreadOrQueue([&] { ++ranHere; });
    EXPECT_EQ(ranHere, 1);
    EXPECT_THROW(app.RunOnMainThreadOrQueue(std::function<void()>()), std::bad_function_call);

    std::atomic<int> ranQueued{0};
    std::thread worker([&] { app.RunOnMainThreadOrQueue([&] { ++ranQueued; }); });
    worker.join();
    EXPECT_EQ(ranQueued, 0) << "queued work waits for the main thread's pass";
    EXPECT_EQ(app.Frames().Queue().Size(), 1u);
    app.Frames().Queue().RunAll([](const std::exception&) {});
    EXPECT_EQ(ranQueued, 1);
}

TEST(MainThreadCallsTest, TheApplicationSinkLivesAsLongAsTheApplication) {
    DiagnosticSink* before = CurrentDiagnosticSink();
    {
        ThreadRegistry threads;
        MyrApp app(nullptr, &threads);
        EXPECT_NE(CurrentDiagnosticSink(), before);
        EXPECT_THROW(DiagnosticRaise("program error", __FILE__, __LINE__), KelException);
    }
    EXPECT_EQ(CurrentDiagnosticSink(), before);
}

}  // namespace
}  // namespace kel

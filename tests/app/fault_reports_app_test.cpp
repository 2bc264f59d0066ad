// Faults a tester meets by hand, through the application against the
// loopback update server: a cache file SQLite calls damaged is made anew, a
// row that does not check out is named once, a lost update link that comes
// back in time keeps the game, and preferences the reading stops before are
// named.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "app/update_link.h"
#include "cache/background_download.h"
#include "cache/client/master_index.h"
#include "cache/kx9_client.h"
#include "core/captured_log.h"
#include "defs/registry/definition_registry.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;
using test::CapturedLog;

constexpr int kGroups = 8;

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string SqliteCheck(const std::string& path, const char* pragma) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, pragma,
            [](void* out, int n, char** values, char**) {
                auto* text = static_cast<std::string*>(out);
                if (n > 0 && values[0]) *text += std::string(values[0]) + ";";
                return 0;
            },
            &answer, nullptr);
    }
    sqlite3_close(db);
    return answer;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FaultReports : public test::LoopbackAppTest {
protected:
    void SetUp() override { Serve({Archive()}, test::BackgroundBuild()); }

    // Groups of bytes that do not pack, so that the file spans many pages.
    static kx9peer::SourceArchive Archive() {
        kx9peer::SourceArchive archive{2, {}};
        std::mt19937 random(7);
        for (int g = 0; g < kGroups; ++g) {
            kx9peer::SourceGroup group;
            group.id = g;
            Bytes bytes(3000);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            group.files[0] = bytes;
            archive.groups.push_back(group);
        }
        return archive;
    }
    std::string CacheFile() const {
        return std::string(CacheFolder().CStr()) + "/" + GameNameText(Parse()) + "/kx9-2.qcache";
    }
    static LaunchParameters Parse() {
        std::vector<std::string> args = {"myrclient", "46", "0"};
        return LaunchParameters::Parse(args);
    }
    // One run of the idle client until every group is in its cache; with
    // `serverGoesAway` the server stops once the master index is in.
    void RunUntilCached(bool serverGoesAway = false) {
        auto started = test::StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        MyrApp& app = *started;
        if (serverGoesAway) {
            EXPECT_TRUE(TickUntil(app, [&] { return app.data.kx9Client->Master() != nullptr; }));
            server_->Stop();
        }
        // The definitions are not the test's: the client is marked ready, as it
        // is once they have loaded, so that it downloads while idle.
        app.data.definitionRegistry->state = 4;
        app.SetState(client_state::kLoginScreen);
        EXPECT_TRUE(
            TickUntil(app, [&] { return app.data.backgroundDownload->state == BackgroundDownload::kDone; }))
            << app.data.backgroundDownload->groupsDone << " of " << app.data.backgroundDownload->totalGroups;
        EXPECT_EQ(app.data.backgroundDownload->groupsDone, static_cast<uint32_t>(kGroups));
        app.Shutdown();
    }
};

// A file cut inside a page whose header survives, or with flipped bits in a
// page header, opens and answers; the client must not go on writing into it.
TEST_F(FaultReports, ADamagedCacheFileIsMadeAnewAndItsGroupsComeAgain) {
    RunUntilCached();
    const Bytes whole = ReadAll(CacheFile());
    ASSERT_GT(whole.size(), 16384u) << "the file spans enough pages for the cuts";
    ASSERT_EQ(SqliteCheck(CacheFile(), "PRAGMA integrity_check;"), "ok;");
    const size_t pageSize = static_cast<size_t>(whole[16]) << 8 | whole[17];
    ASSERT_EQ(pageSize, 4096u);

    struct Case {
        const char* what;
        size_t cut;     // 0: the whole file
        size_t flipAt;  // 0: nothing flipped
        uint8_t flip;
    } cases[] = {
        {"cut at 8,193 bytes", 8193, 0, 0},
        {"cut at 12,192 bytes", 12192, 0, 0},
        {"page 2's kind flipped", 0, pageSize, 0x01},
        {"page 3's first free block flipped", 0, 2 * pageSize + 1, 0x40},
        {"page 3's cell count flipped", 0, 2 * pageSize + 3, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        if (c.cut) damaged.resize(c.cut);
        if (c.flipAt) damaged[c.flipAt] ^= c.flip;
        WriteAll(CacheFile(), damaged);
        ASSERT_NE(SqliteCheck(CacheFile(), "PRAGMA integrity_check;"), "ok;") << "the damage is real";
        const size_t askedBefore = server_->Stats().requests.size();
        {
            CapturedLog log;
            RunUntilCached();
            EXPECT_EQ(CountOf(log.Text(), "kx9-2.qcache is damaged"), 1u) << log.Text();
            EXPECT_NE(log.Text().find("it is made anew and its groups come again from the server"),
                      std::string::npos);
        }
        EXPECT_EQ(SqliteCheck(CacheFile(), "PRAGMA integrity_check;"), "ok;");
        EXPECT_EQ(SqliteCheck(CacheFile(), "SELECT count(*) FROM cache_index WHERE KEY <> 1;"), "0;");
        EXPECT_GE(server_->Stats().requests.size() - askedBefore, static_cast<size_t>(kGroups))
            << "every group came again";
        // What the file now holds is what the server serves: a start with the
        // server gone after the master index asks for nothing and has it all.
        StartServer({Archive()}, test::BackgroundBuild());
        RunUntilCached(true);
        EXPECT_EQ(AskedBesidesTheMasterIndex(), "");
        StartServer({Archive()}, test::BackgroundBuild());
    }
}

// A row whose bytes do not match the index is fetched again and named once,
// however often the run meets it.
TEST_F(FaultReports, ADamagedRowIsNamedOnceAndFetchedAgain) {
    RunUntilCached();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE cache SET DATA = substr(DATA, 1, 20) || x'00' || substr(DATA, 22) "
                               "WHERE KEY = 3;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const size_t askedBefore = server_->Stats().requests.size();
    CapturedLog log;
    RunUntilCached();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "archive 2, group 3 is damaged (its zlib stream does not inflate to its length)"),
              1u)
        << text;
    EXPECT_EQ(CountOf(text, "is damaged"), 1u) << "no other group is named:\n" << text;
    bool askedForIt = false;
    const kx9peer::Kx9ServerStats stats = server_->Stats();
    for (size_t i = askedBefore; i < stats.requests.size(); ++i)
        if (stats.requests[i].archive == 2 && stats.requests[i].group == 3) askedForIt = true;
    EXPECT_TRUE(askedForIt);
    EXPECT_EQ(SqliteCheck(CacheFile(), "PRAGMA integrity_check;"), "ok;");
}

// The update link tries again a second apart and gives up on the fourth
// failure in a row: a server back within two seconds keeps the client, one
// gone for ten seconds ends it on the connect page.
TEST_F(FaultReports, AnUpdateServerBackInTwoSecondsKeepsTheClientOneGoneForTenEndsIt) {
    for (const int downSeconds : {2, 10}) {
        SCOPED_TRACE(std::to_string(downSeconds) + " s down");
        // Nothing cached, so that the idle client needs the link.
        std::remove(CacheFile().c_str());
        auto started = test::StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        MyrApp& app = *started;
        uint32_t tick = 0;
        ASSERT_TRUE(TickUntil(app, tick, [&] {
            return app.data.kx9Client->Master() && app.data.kx9Client->Master()->Verified();
        }));
        app.running = true;  // as in the main loop, where an error page ends the run
        const uint16_t port = server_->TcpPort();
        // The server that comes back is built beforehand: built at the
        // restart, a loaded machine's build alone outlasts the client's tries.
        auto replacement = std::make_unique<kx9peer::Kx9UpdateServer>(
            kx9peer::BuildData({Archive()}, test::BackgroundBuild(), key_.get()), [port] {
                kx9peer::Kx9ServerOptions options;
                options.tcpPort = port;
                return options;
            }());
        server_->Stop();
        // The server's link was dropped with it: the client must ask again to notice.
        app.data.definitionRegistry->state = 4;
        app.SetState(client_state::kLoginScreen);
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        bool restarted = false;
        while (since() < 14.0 && app.lastErrorPage.empty()) {
            if (!restarted && since() >= downSeconds) {
                server_ = std::move(replacement);
                server_->Start();
                restarted = true;
            }
            if (restarted && downSeconds == 2 &&
                app.data.backgroundDownload->state == BackgroundDownload::kDone)
                break;
            ++tick;
            app.TickClient(tick, tick, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (downSeconds == 2) {
            EXPECT_EQ(app.lastErrorPage, "");
            EXPECT_EQ(app.data.backgroundDownload->state, BackgroundDownload::kDone);
        } else {
            EXPECT_EQ(app.lastErrorPage, "kx9connect") << "attempts " << app.data.kx9Client->attempts;
            EXPECT_GT(since(), 3.0) << "four tries a second apart";
        }
        app.Shutdown();
    }
}

TEST_F(FaultReports, PreferencesTheReadingStopsBeforeAreNamedByKeyOnly) {
    const std::string prefs = launcherFolder_ + "/preferences.cfg";
    const Bytes keptBytes = ReadAll(prefs);
    std::string kept(keptBytes.begin(), keptBytes.end());
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    // The key setting's lines, then the one that stops the reading.
    const int stopLine = static_cast<int>(CountOf(kept, "\n")) + 1;
    const std::string dropped = "line " + std::to_string(stopLine + 1) +
                                " (key \"web_client_secret\") and the lines after it are not read";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"a blank line", kept + "\nweb_client_secret=hunter2\n"},
        {"a line of 1,024 bytes without =", kept + std::string(1024, 'x') + "\nweb_client_secret=hunter2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(prefs, std::ios::trunc) << c.text;
        CapturedLog log;
        auto started = test::StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        started->Shutdown();
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "and the lines after it are not read"), 1u) << text;
        EXPECT_NE(text.find("is read up to line " + std::to_string(stopLine) + "; " + dropped),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << "a value is never logged";
    }
}

}  // namespace
}  // namespace kel

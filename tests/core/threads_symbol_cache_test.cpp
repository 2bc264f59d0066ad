// Expiry of the process-wide symbol cache through PurgeSymbolCache, on an
// injected processor clock.
#include <gtest/gtest.h>

#include <mutex>

#include "core/threads/symbol_cache.h"

namespace kel {
namespace {

// Checks which entries PurgeSymbolCache drops from the process-wide cache, with time read from
// now_ instead of the processor clock. Each test holds the cache's mutex while it fills, purges
// and looks up, so the purge runs under its caller's lock and must not take that lock itself.
// Set-up and tear-down both clear the cache, and tear-down removes the injected clock, so nothing
// passes from one test to the next through the cache.
class PurgeSymbolCacheTest : public ::testing::Test {
protected:
    static uint64_t Clock() { return now_; }
    void SetUp() override {
        std::lock_guard<std::mutex> lock(Cache().Mutex());
        Cache().Clear();
        Cache().SetClock(&Clock);
    }
    void TearDown() override {
        std::lock_guard<std::mutex> lock(Cache().Mutex());
        Cache().Clear();
        Cache().SetClock(nullptr);
    }
    static SymbolCache& Cache() { return SymbolCache::Instance(); }
    // The caller must hold the cache's mutex.
    static void Add(uint64_t address, uint64_t lastUse) {
        FrameInfo frame;
        frame.address = address;
        frame.name = String::FromCString("Frame()");
        frame.file = String::FromCString("frame.cpp");
        frame.lastUse = lastUse;
        Cache().Insert(std::move(frame));
    }
    // Keeps its value from test to test, so each test sets it before purging.
    static inline uint64_t now_ = 0;
};

// An entry stays while its age is at most kStaleTicks: last used at 4 minutes and purged at 5 it
// stays, one tick older it goes. In the first minute, now minus the limit would wrap around in
// unsigned arithmetic and make every entry look stale.
TEST_F(PurgeSymbolCacheTest, EntriesOlderThanSixtySecondsGo) {
    const uint64_t minute = SymbolCache::kStaleTicks;
    const struct {
        const char* what;
        uint64_t now;
        uint64_t lastUse;
        bool kept;
    } cases[] = {
        {"used now", 5 * minute, 5 * minute, true},
        {"exactly at the limit", 5 * minute, 4 * minute, true},
        {"one tick past the limit", 5 * minute, 4 * minute - 1, false},
        {"used at clock 0, a minute and a tick later", minute + 1, 0, false},
        // The first minute of processor time: the limit would lie below 0.
        {"clock 0", 0, 0, true},
        {"half a minute in", minute / 2, 0, true},
        {"one tick before the first minute ends", minute - 1, 0, true},
        {"at the first minute", minute, 0, true},
    };
    for (const auto& c : cases) {
        std::lock_guard<std::mutex> lock(Cache().Mutex());
        Cache().Clear();
        Add(0x1000, c.lastUse);
        now_ = c.now;
        PurgeSymbolCache();
        EXPECT_EQ(Cache().Find(0x1000) != nullptr, c.kept) << c.what;
    }
}

TEST_F(PurgeSymbolCacheTest, ThePurgeNeverEmptiesTheCacheInTheFirstMinute) {
    std::lock_guard<std::mutex> lock(Cache().Mutex());
    // The last uses run from 1000 to 100000, so at clock 0 they all lie ahead of the clock, and
    // the entries must stay even so.
    for (uint64_t a = 1; a <= 100; ++a) Add(a * 8, a * 1000);
    for (now_ = 0; now_ < SymbolCache::kStaleTicks; now_ += SymbolCache::kStaleTicks / 10) {
        PurgeSymbolCache();
        EXPECT_EQ(Cache().Size(), 100u) << "clock " << now_;
    }
}

TEST_F(PurgeSymbolCacheTest, OneCallRemovesEveryStaleEntryAndKeepsTheRest) {
    std::lock_guard<std::mutex> lock(Cache().Mutex());
    const uint64_t now = 10 * SymbolCache::kStaleTicks;
    // Every third entry is fresh, 100 of 300; the other 200 are ten limits old and must all go in
    // one call.
    for (uint64_t a = 1; a <= 300; ++a) Add(a * 8, a % 3 == 0 ? now : 0);
    now_ = now;
    PurgeSymbolCache();
    EXPECT_EQ(Cache().Size(), 100u);
    for (uint64_t a = 1; a <= 300; ++a)
        EXPECT_EQ(Cache().Find(a * 8) != nullptr, a % 3 == 0) << "address " << a * 8;
    PurgeSymbolCache();  // nothing more to do
    EXPECT_EQ(Cache().Size(), 100u);
}

TEST_F(PurgeSymbolCacheTest, AnEmptyCacheStaysEmpty) {
    std::lock_guard<std::mutex> lock(Cache().Mutex());
    now_ = 3 * SymbolCache::kStaleTicks;
    PurgeSymbolCache();
    EXPECT_EQ(Cache().Size(), 0u);
}

}  // namespace
}  // namespace kel

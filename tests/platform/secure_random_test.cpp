// The login's random words: one generator per thread, seeded from four reads
// of the process-wide random source file on the thread's first draw, and the
// thread's own device behind a failing read.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/isaac.h"
#include "core/statics/random_source_file.h"
#include "core/statics/singleton_slots.h"
#include "platform/secure_random.h"

namespace kel {
namespace {

std::atomic<int> gReads{0};
std::atomic<bool> gFail{false};

bool CountingReader(uint32_t& word) {
    const int n = gReads.fetch_add(1);
    if (gFail.load()) return false;
    word = static_cast<uint32_t>(n % 4 + 1);  // every thread's seed is 1, 2, 3, 4
    return true;
}

TEST(SecureRandom, EachThreadSeedsItsOwnGeneratorOnItsFirstDraw) {
    SetSecureSeedReader(&CountingReader);
    gReads = 0;
    std::vector<uint32_t> firsts(2);
    std::vector<uint32_t> seconds(2);
    for (int t = 0; t < 2; ++t) {
        std::thread([&, t] {
            firsts[t] = NextThreadSecureRandom();
            seconds[t] = NextThreadSecureRandom();
        }).join();
        EXPECT_EQ(gReads.load(), 4 * (t + 1)) << "a thread read more or less than its four seed words";
    }
    IsaacCipher expected;
    const uint32_t seed[4] = {1, 2, 3, 4};
    expected.Init(seed);
    const uint32_t first = expected.Next();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(firsts[t], first);
        EXPECT_EQ(seconds[t], expected.results[254]);
    }

    // A source that gives nothing still seeds, word by word, from the thread's device.
    gFail = true;
    std::set<uint32_t> draws;
    std::thread([&] {
        for (int i = 0; i < 8; ++i) draws.insert(NextThreadSecureRandom());
    }).join();
    EXPECT_EQ(gReads.load(), 12);
    EXPECT_GT(draws.size(), 1u);
    gFail = false;
    SetSecureSeedReader(nullptr);
}

TEST(SecureRandom, TheProcessRandomSourceFileGivesTheSeedWords) {
    ASSERT_FALSE(RandomSourceFileSlot.IsSet()) << "no start-up ran in this program";
    const std::string path =
        (std::filesystem::temp_directory_path() / ("myr-seed-" + std::to_string(getpid()))).string();
    {
        // Four big-endian words, 1 to 4.
        std::ofstream out(path, std::ios::binary);
        const char bytes[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
        out.write(bytes, sizeof bytes);
    }
    ASSERT_TRUE(RandomSourceFileSlot.Emplace().Open(path.c_str()));
    SetSecureSeedReader(nullptr);
    uint32_t drawn = 0;
    std::thread([&] { drawn = NextThreadSecureRandom(); }).join();
    RandomSourceFileSlot.Reset();
    std::remove(path.c_str());
    IsaacCipher expected;
    const uint32_t seed[4] = {1, 2, 3, 4};
    expected.Init(seed);
    EXPECT_EQ(drawn, expected.Next());
}

TEST(SecureRandom, TheRandomDeviceSeedsDifferentThreadsDifferently) {
    SetSecureSeedReader(nullptr);
    uint32_t a = 0;
    uint32_t b = 0;
    std::thread([&] { a = NextThreadSecureRandom(); }).join();
    std::thread([&] { b = NextThreadSecureRandom(); }).join();
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kel

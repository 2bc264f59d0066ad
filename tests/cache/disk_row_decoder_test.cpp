// The disk cache's row decoder on rows typed by hand: a damaged length in a
// "ZLB" header is refused before anything is taken for it, so a reader with
// little memory answers "damaged" instead of failing the read.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "cache/disk/disk_row_decoder.h"

namespace kel {
namespace {

// "abc" as a zlib stream of one stored block: header 78 01, block header
// 01 0003 FFFC, the bytes, Adler-32 024D0127.
const std::vector<uint8_t> kAbcStream = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF,
                                         'a',  'b',  'c',  0x02, 0x4D, 0x01, 0x27};

[[maybe_unused]] std::vector<uint8_t> ZlbRow(uint32_t promised) {
    std::vector<uint8_t> row = {'Z',
                                'L',
                                'B',
                                0x01,
                                static_cast<uint8_t>(promised >> 24),
                                static_cast<uint8_t>(promised >> 16),
                                static_cast<uint8_t>(promised >> 8),
                                static_cast<uint8_t>(promised)};
    row.insert(row.end(), kAbcStream.begin(), kAbcStream.end());
    return row;
}

// Decodes a kind-1 row in a child that may map only `room` more bytes.
// 0: refused as damaged, 1: served, 2: the decoder threw (out of memory).
[[maybe_unused]] int DecodeWithRoom(const std::vector<uint8_t>& data, uint64_t room) {
    const pid_t child = fork();
    if (child == 0) {
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        const rlimit cap = {limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        int code = 2;
        try {
            DiskRowDecoder decoder;
            DiskRow row;
            row.data = data.data();
            row.length = data.size();
            row.version = 3;
            row.crc = 0x1001;
            DiskRowWant want;
            want.group = 7;
            want.version = 3;
            want.crc = 0x1000;
            ByteBuffer out;
            code = decoder.Read(row, want, out) == DiskRowVerdict::kFound ? 1 : 0;
        } catch (const std::bad_alloc&) {
        }
        _exit(code);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(DiskRowDecoderTest, APromisedLengthNoStreamCouldHoldIsRefusedWithoutTakingIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    struct Case {
        const char* what;
        uint32_t promised;
        int outcome;
    } cases[] = {
        {"the stream's own length", 3, 1},
        {"4 GiB", 0xFFFFFFFFu, 0},
        {"above the largest group", (256u << 20) + 1, 0},
        {"more than 14 bytes of stream can unpack to", 2u << 20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeWithRoom(ZlbRow(c.promised), uint64_t{64} << 20), c.outcome) << c.what;
#endif
}

}  // namespace
}  // namespace kel

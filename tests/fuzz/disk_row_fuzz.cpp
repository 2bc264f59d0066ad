// Rows read back from a damaged disk cache file: any DATA, VERSION and CRC
// columns must be served exactly as stored or refused with nothing handed on.
// Input: a flags byte, a file-count byte, four CRC bytes, then the DATA column.
// Flags can make the asked CRC that of the DATA bytes and the CRC column match
// it, so the mutations reach the unpacking behind those checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cache/disk/disk_row_decoder.h"
#include "cache/worker/container.h"
#include "cache/worker/crc32.h"
#include "core/diag/logger.h"

namespace {

enum Flag : uint8_t {
    kKindTwo = 1,         // a container kept as received, else a "ZLB" blob
    kIndexRow = 2,        // the archive index's row, stored as kind 1
    kIndexHeld = 4,       // the archive's index is installed
    kCrcOfData = 8,       // the asked CRC is that of the bytes before the trailer
    kNoCrcKnown = 16,     // the asked CRC is 0xFFFFFFFF
    kColumnMatches = 32,  // the CRC column is the asked CRC plus the kind
    kOtherVersion = 64,   // the VERSION column differs from the asked one
};

constexpr uint32_t kMaxDeclaredLength = 64u << 10;

uint32_t BigEndianAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool DeclaresRoomLeftOut(const uint8_t* data, uint64_t length, uint8_t flags) {
    uint32_t declared = 0;
    uint64_t bound = kel::kMaxUnpackedLength;
    if (__builtin_memcmp(data, "ZLB\x01", 4) == 0) {
        declared = BigEndianAt(data + 4);
        if (bound > (length - 8) * 1032) bound = (length - 8) * 1032;
    } else if ((flags & kKindTwo) && data[0] >= 1 && data[0] <= 3) {
        declared = BigEndianAt(data + 5);
    }
    return declared > kMaxDeclaredLength && declared <= bound;
}

}  // namespace

// A layout refused is logged on every run: the lines would only slow the search.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (FILE* sink = std::fopen("/dev/null", "w")) kel::Logger::Instance().SetOutput(sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kel::DiskRowDecoder decoder;  // one stream for the run, as the worker keeps one
    if (size < 6) return 0;
    const uint8_t flags = data[0];
    const uint32_t given = static_cast<uint32_t>(data[2]) << 24 | static_cast<uint32_t>(data[3]) << 16 |
                           static_cast<uint32_t>(data[4]) << 8 | data[5];
    kel::DiskRow row;
    row.data = size > 6 ? data + 6 : nullptr;
    row.length = size - 6;
    // Room for the unpacked length a header declares is taken before anything
    // is unpacked. Lengths the decoders refuse at once stay in; those between
    // a small group and the limit are left out to keep the search fast
    // (tests/cache checks that such rows are refused without taking it).
    if (row.length >= 9 && DeclaresRoomLeftOut(row.data, row.length, flags)) return 0;
    kel::DiskRowWant want;
    want.archive = 2;
    want.group = flags & kIndexRow ? -1 : 7;
    want.version = flags & kOtherVersion ? 4 : 3;
    want.archiveKind = flags & kKindTwo ? 2 : 1;
    want.indexHeld = (flags & kIndexHeld) != 0;
    want.fileCount = data[1] % 41;
    if (flags & kNoCrcKnown)
        want.crc = 0xFFFFFFFFu;
    else if (flags & kCrcOfData)
        want.crc = row.length >= 2 ? kel::Crc32(row.data, row.length - 2) : 0;
    else
        want.crc = given;
    const uint32_t kind = want.group == -1 ? 1u : static_cast<uint32_t>(want.archiveKind);
    row.crc = flags & kColumnMatches ? want.crc + kind : given;

    kel::ByteBuffer out;
    const kel::DiskRowVerdict verdict = decoder.Read(row, want, out);
    if (verdict != kel::DiskRowVerdict::kFound && out.Length() != 0) __builtin_trap();
    if (verdict == kel::DiskRowVerdict::kFound && out.Position() != 0) __builtin_trap();
    if (verdict == kel::DiskRowVerdict::kStale && kel::DiskRowDecoder::Matches(row, want)) __builtin_trap();
    // A served "ZLB" row holds exactly the length its header promised.
    if (verdict == kel::DiskRowVerdict::kFound && row.length >= 8 &&
        __builtin_memcmp(row.data, "ZLB\x01", 4) == 0) {
        const uint32_t n = static_cast<uint32_t>(row.data[4]) << 24 |
                           static_cast<uint32_t>(row.data[5]) << 16 |
                           static_cast<uint32_t>(row.data[6]) << 8 | row.data[7];
        if (out.Length() != n) __builtin_trap();
    }
    return 0;
}

// One row read back from a disk cache file, checked and unpacked: the VERSION
// and CRC columns against what the reader asks for, then the DATA column (a
// "ZLB" blob, or a container kept as received). The file may be damaged on
// disk: every length is checked before use, and a row that does not check
// out is never handed on.
#pragma once

#include <cstdint>

#include <zlib.h>

#include "core/text/byte_buffer.h"

namespace kel {

// A row as SQLite returns its columns.
struct DiskRow {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    int32_t version = 0;
    uint32_t crc = 0;  // the group CRC plus the kind the row was stored under
};

// What the reader wants of a row.
struct DiskRowWant {
    int32_t archive = 0;
    int32_t group = 0;  // -1: the archive index, always stored as kind 1
    int32_t version = 0;
    uint32_t crc = 0;  // without the kind; 0xFFFFFFFF: none known
    int32_t archiveKind = 1;
    // Kind-2 rows are unpacked against the archive's index: without one they are not served.
    bool indexHeld = false;
    uint32_t fileCount = 0;
};

enum class DiskRowVerdict : uint8_t { kFound, kStale, kDamaged };

// Owned by one thread; keeps its zlib stream for the owner's life, since a
// fresh one per row would map and unmap its window every time.
class DiskRowDecoder {
public:
    DiskRowDecoder() = default;
    ~DiskRowDecoder();
    DiskRowDecoder(const DiskRowDecoder&) = delete;
    DiskRowDecoder& operator=(const DiskRowDecoder&) = delete;

    // Whether the row's VERSION and CRC columns are the ones wanted.
    static bool Matches(const DiskRow& row, const DiskRowWant& want);
    // The row's group bytes in `out` (position 0), or stale / damaged with `out` empty.
    DiskRowVerdict Read(const DiskRow& row, const DiskRowWant& want, ByteBuffer& out);
    // The DATA column alone; false, with `out` empty, when its bytes do not check out.
    bool DecodeData(const uint8_t* blob, uint64_t length, const DiskRowWant& want, ByteBuffer& out);
    // Why the last DecodeData refused its row; null when it did not, or when
    // the row could not be checked yet (no index held) rather than failed.
    const char* Failure() const { return failure_; }

private:
    bool DecodeContainerRow(const uint8_t* blob, uint64_t length, const DiskRowWant& want, ByteBuffer& out);
    bool Inflate(const uint8_t* in, uint64_t n, uint8_t* out, uint64_t outLength);

    bool Fail(const char* why) {
        failure_ = why;
        return false;
    }

    const char* failure_ = nullptr;
    z_stream inflater_ = {};
    bool inflaterReady_ = false;
};

}  // namespace kel

// Checking and unpacking of disk cache rows. Kind-1 rows are "ZLB" 01, the
// unpacked length big-endian, one zlib stream; kind-2 rows are the container
// as the server sent it, with its two-byte version trailer.
#include "cache/disk/disk_row_decoder.h"

#include <cstring>

#include "cache/worker/container.h"
#include "cache/worker/crc32.h"
#include "cache/worker/group_layout.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"

namespace kel {

namespace {

constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

DiskRowDecoder::~DiskRowDecoder() {
    if (inflaterReady_) inflateEnd(&inflater_);
}

bool DiskRowDecoder::Inflate(const uint8_t* in, uint64_t n, uint8_t* out, uint64_t outLength) {
    if (!inflaterReady_) {
        if (inflateInit(&inflater_) != Z_OK) return false;
        inflaterReady_ = true;
    } else if (inflateReset(&inflater_) != Z_OK) {
        return false;
    }
    inflater_.next_in = const_cast<Bytef*>(in);
    inflater_.avail_in = static_cast<uInt>(n);
    inflater_.next_out = out;
    inflater_.avail_out = static_cast<uInt>(outLength);
    return inflate(&inflater_, Z_FINISH) == Z_STREAM_END && inflater_.total_out == outLength;
}

bool DiskRowDecoder::Matches(const DiskRow& row, const DiskRowWant& want) {
    const uint32_t kind = want.group == -1 ? 1u : static_cast<uint32_t>(want.archiveKind);
    return row.version == want.version && row.crc == want.crc + kind;
}

DiskRowVerdict DiskRowDecoder::Read(const DiskRow& row, const DiskRowWant& want, ByteBuffer& out) {
    failure_ = nullptr;  // a stale row is an old version, not damage
    if (!Matches(row, want)) {
        out.Resize(0);
        return DiskRowVerdict::kStale;
    }
    return DecodeData(row.data, row.length, want, out) ? DiskRowVerdict::kFound : DiskRowVerdict::kDamaged;
}

bool DiskRowDecoder::DecodeData(const uint8_t* blob, uint64_t length, const DiskRowWant& want,
                                ByteBuffer& out) {
    out.Resize(0);
    failure_ = nullptr;
    if (!blob && length > 0) return Fail("no bytes behind its length");
    if (length >= 4 && std::memcmp(blob, "ZLB\x01", 4) == 0) {
        if (length < 8) return Fail("its ZLB header is cut");
        const uint32_t n = static_cast<uint32_t>(blob[4]) << 24 | static_cast<uint32_t>(blob[5]) << 16 |
                           static_cast<uint32_t>(blob[6]) << 8 | blob[7];
        if (n == 0) {
            out.SetPosition(0);
            return true;
        }
        // A length promised with no stream behind it is a damaged row, not an empty group.
        if (length == 8) return Fail("its ZLB length has no stream behind it");
        // Nor is a length above any group's, or above what deflate can pack
        // into this many bytes (1032 to 1 at best): damaged, refused before
        // the worker takes memory for it.
        if (n > kMaxUnpackedLength || n / kMaxDeflateRatio > length - 8)
            return Fail("its ZLB length is past what the row can hold");
        out.Resize(n);
        // zlib checks the stream's own checksum, so damaged bytes do not inflate;
        // the length must also come out exactly as stored.
        if (!Inflate(blob + 8, length - 8, out.Data(), n)) {
            out.Resize(0);
            return Fail("its zlib stream does not inflate to its length");
        }
        out.SetPosition(0);
        return true;
    }
    if (want.archiveKind != 2 || length < 2) return Fail("it is neither a ZLB row nor a container");
    if (!DecodeContainerRow(blob, length, want, out)) {
        out.Resize(0);
        return false;
    }
    out.SetPosition(0);
    return true;
}

bool DiskRowDecoder::DecodeContainerRow(const uint8_t* blob, uint64_t length, const DiskRowWant& want,
                                        ByteBuffer& out) {
    // The bytes before the version trailer carry the group CRC the index gives.
    if (want.crc != 0xFFFFFFFFu && Crc32(blob, length - 2) != want.crc) return Fail("its CRC does not match the index");
    if (!want.indexHeld) return false;
    ByteBuffer container(length);
    std::memcpy(container.Data(), blob, length);
    container.SetPosition(0);
    ByteBuffer decoded;
    int32_t failed = 0;
    DecodeContainer(decoded, container, failed);
    if (failed) return Fail("its container does not decode");
    if (want.fileCount < 2) {
        out = std::move(decoded);
        return true;
    }
    try {
        decoded.SetPosition(0);
        RelayoutGroupChunks(out, decoded, decoded.Length(), want.fileCount,
                            GroupRef{static_cast<uint32_t>(want.archive), static_cast<uint32_t>(want.group)});
    } catch (const KelException& e) {
        Logger::Instance().Log("disk cache: %s", e.what());
        return Fail("its files do not lay out");
    }
    return true;
}

}  // namespace kel

// Framing and decoding of launcher messages; the connection trusts what comes
// out of here.
#include "platform/launcher/launcher_protocol.h"

#include <cstring>

#include "core/diag/kel_exception.h"

namespace kel {

// `Next` only advances `start_`, so consumed bytes stay at the front of `bytes_` until a later
// call here removes them. The unread tail, perhaps half a frame, keeps its order and the new bytes
// follow it.
void LauncherFrameReader::Append(const uint8_t* data, size_t count) {
    // Drop consumed bytes before growing, so a long-lived link stays small.
    if (start_ > 0 && start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    } else if (start_ > 65536) {
        // The erase moves the unread tail to the front, a cost paid only once more than 65536
        // consumed bytes have gathered.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    bytes_.insert(bytes_.end(), data, data + count);
}

// A false return changes nothing, so the caller can append more bytes and ask again.
bool LauncherFrameReader::Next(std::vector<uint8_t>& out) {
    if (Pending() < 2) return false;
    // Low byte first: 05 01 gives 5 + 256 = 261, so 263 bytes must be pending before the frame
    // counts as whole.
    size_t length = bytes_[start_] | (static_cast<size_t>(bytes_[start_ + 1]) << 8);
    if (Pending() < 2 + length) return false;
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(start_ + 2),
               bytes_.begin() + static_cast<std::ptrdiff_t>(start_ + 2 + length));
    // A zero length still consumes its two bytes and returns true with `out` empty.
    start_ += 2 + length;
    return true;
}

std::vector<uint8_t> FrameLauncherMessage(const uint8_t* message, size_t count) {
    // Without this check 65536 would be written as length 0 and the reader would take the message
    // bytes for new frames.
    if (count > kLauncherMaxMessage)
        KEL_THROW("launcher message of %zu bytes is longer than a frame can carry (%zu)", count,
                  kLauncherMaxMessage);
    std::vector<uint8_t> frame(2 + count);
    frame[0] = static_cast<uint8_t>(count & 0xFF);
    frame[1] = static_cast<uint8_t>(count >> 8);
    if (count) std::memcpy(frame.data() + 2, message, count);
    return frame;
}

// The position is left just after the header. `WriteMessage` counts up to the position, so payload
// space reserved but never written is not sent.
ByteBuffer BeginLauncherMessage(uint16_t opcode, uint16_t messageVersion, size_t payloadLength) {
    ByteBuffer out(kLauncherHeaderSize + payloadLength);
    out.WriteU16(opcode);
    out.WriteU16(messageVersion);
    return out;
}

// Rewinds first, whatever the position was, and leaves it at the payload, where
// `DecodeLauncherHandshake` starts.
LauncherHeader ReadLauncherHeader(ByteBuffer& message) {
    if (message.Length() < kLauncherHeaderSize)
        KEL_THROW("launcher message of %llu bytes is shorter than its header",
                  static_cast<unsigned long long>(message.Length()));
    message.SetPosition(0);
    LauncherHeader header;
    header.opcode = message.ReadU16();
    header.version = message.ReadU16();
    return header;
}

std::string ReadLauncherCString(ByteBuffer& message, const char* what) {
    uint64_t start = message.Position();
    uint64_t remaining = message.Remaining();
    const uint8_t* data = message.Data() + start;
    const void* zero = remaining ? std::memchr(data, 0, remaining) : nullptr;
    if (!zero)
        KEL_THROW("launcher message: %s at offset %llu has no terminating zero within %llu bytes", what,
                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(remaining));
    size_t length = static_cast<const uint8_t*>(zero) - data;
    // Steps over the terminator too: "abc" starting at 4 leaves the position at 8. When no zero is
    // found the position has not moved.
    message.SetPosition(start + length + 1);
    return std::string(reinterpret_cast<const char*>(data), length);
}

// When the second string is unterminated this throws with `cacheFolder` already replaced.
bool ReadLauncherFolders(ByteBuffer& message, std::string& cacheFolder, std::string& userFolder) {
    if (message.Remaining() == 0) return false;
    cacheFolder = ReadLauncherCString(message, "cache folder");
    userFolder = ReadLauncherCString(message, "user folder");
    return true;
}

LauncherHandshake DecodeLauncherHandshake(ByteBuffer& message, uint16_t messageVersion) {
    LauncherHandshake reply;
    if (message.Remaining() < 8)
        KEL_THROW("launcher handshake reply: end code at offset %llu needs 8 bytes, %llu left",
                  static_cast<unsigned long long>(message.Position()),
                  static_cast<unsigned long long>(message.Remaining()));
    reply.endCode = message.ReadU64();
    // With a non-zero end code the other fields keep their defaults, `launcherVersion` 1 among
    // them.
    if (reply.endCode != 0) return reply;
    reply.hasFolders = ReadLauncherFolders(message, reply.cacheFolder, reply.userFolder);
    if (message.Remaining() >= 2) {
        reply.launcherVersion = message.ReadU16();
        // This byte sits between the version and the flags, so `messageVersion` decides where the
        // flags are read.
        if (messageVersion >= 2 && message.Remaining() >= 1) reply.settingsReset = message.ReadU8() == 1;
    }
    if (reply.launcherVersion <= 3 || message.Remaining() < 2) return reply;
    uint16_t flags = message.ReadU16();
    // Each block is present only with its bit; a block cut short, and the
    // blocks after it, count as absent.
    uint16_t present = 0;
    // One try spans all three blocks because each starts where the one before ended. With flags 7
    // and the sizes cut short, `present` stays 1 and the rectangle is never read.
    try {
        if (flags & 1) {
            reply.title = ReadLauncherCString(message, "window title");
            present |= 1;
        }
        if (flags & 2) {
            uint16_t sizes[6];
            // Read into a local array so that a cut block leaves `reply.sizes` all zero.
            for (uint16_t& size : sizes) size = message.ReadU16();
            std::memcpy(reply.sizes, sizes, sizeof sizes);
            present |= 2;
        }
        if (flags & 4) {
            uint16_t length = message.ReadU16();
            // Checked before the resize, so a length past the end leaves `savedRect` empty.
            if (length > message.Remaining())
                KEL_THROW("launcher handshake reply: window rectangle of %u bytes, %llu left", length,
                          static_cast<unsigned long long>(message.Remaining()));
            reply.savedRect.resize(length);
            if (length) message.ReadBytes(reply.savedRect.data(), length);
            present |= 4;
        }
    } catch (const KelException&) {
        if (!(present & 1)) reply.title.clear();
    }
    // Reports the blocks actually decoded, not the bits received: flags 11 with title and sizes
    // whole gives 3.
    reply.windowFlags = present;
    return reply;
}

}  // namespace kel

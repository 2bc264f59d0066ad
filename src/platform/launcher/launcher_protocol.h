// The launcher link's wire format: frames of a 16-bit little-endian length
// and a message, each message a big-endian header (opcode, message version)
// and payload. Everything here is pure so that the decoders can be fuzzed;
// bytes from the launcher are checked here and throw kel::KelException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel {

constexpr size_t kLauncherHeaderSize = 4;
// A frame's length field is 16 bits; a longer message cannot be framed.
constexpr size_t kLauncherMaxMessage = 65535;

enum LauncherOpcode : uint16_t {
    kLauncherProtocolVersion = 0,
    kLauncherHandshakeReply = 1,
    kLauncherWindowShown = 3,
    kLauncherLoggedIn = 4,
    kLauncherLoggedOut = 5,
    kLauncherSkippedValue = 10,
    kLauncherQuit = 11,
    kLauncherGoodbye = 12,
    kLauncherLoadingProgress = 13,
    kLauncherSetFolders = 14,
    kLauncherFoldersChanging = 16,
    kLauncherFileMoveStarting = 17,
    kLauncherFileMoveDone = 18,
    kLauncherFoldersChanged = 19,
    kLauncherQueryDiskUsage = 20,
    kLauncherDiskUsage = 21,
    kLauncherShutdownStage = 22,
    kLauncherFatalError = 24,
    kLauncherWindowRect = 26,
    kLauncherShowWindow = 31,
    kLauncherCloseRequest = 32,
};

// Splits the bytes read from a pipe into whole frames, however the reads cut
// them. Belongs to the one thread that reads the pipe.
class LauncherFrameReader {
public:
    void Append(const uint8_t* data, size_t count);
    // Moves the next whole frame's message into `out`; false until one is whole.
    bool Next(std::vector<uint8_t>& out);
    // Bytes of a frame not yet whole.
    size_t Pending() const { return bytes_.size() - start_; }

private:
    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
};

// The frame of `count` message bytes: length (low byte first), then the bytes.
// Throws when the message is too long for the length field.
std::vector<uint8_t> FrameLauncherMessage(const uint8_t* message, size_t count);

// A buffer of header size + payload length with the header written; the
// caller writes the payload and sends the bytes up to the write position.
ByteBuffer BeginLauncherMessage(uint16_t opcode, uint16_t messageVersion, size_t payloadLength);

struct LauncherHeader {
    uint16_t opcode = 0;
    uint16_t version = 0;
};

// Reads the header at the start of `message`; throws when it is shorter.
LauncherHeader ReadLauncherHeader(ByteBuffer& message);

// A zero-terminated string at the read position; throws, naming `what` and the
// offset, when no zero byte comes before the end.
std::string ReadLauncherCString(ByteBuffer& message, const char* what);

// The launcher's answer to the protocol version.
struct LauncherHandshake {
    uint64_t endCode = 0;
    bool hasFolders = false;
    std::string cacheFolder;
    std::string userFolder;
    uint16_t launcherVersion = 1;
    bool settingsReset = false;
    uint16_t windowFlags = 0;
    // Bit 0: title, and the window starts hidden.
    std::string title;
    // Bit 1: minimum width and height, maximum width and height, width, height.
    uint16_t sizes[6] = {0, 0, 0, 0, 0, 0};
    // Bit 2: the saved window rectangle (x, y, width, height, big-endian u32).
    std::vector<uint8_t> savedRect;
};

// Decodes a handshake reply (position after the header). The end code and,
// when it is 0 and bytes follow, the two folder strings are required; the
// trailing parts count as absent when their bytes are missing.
LauncherHandshake DecodeLauncherHandshake(ByteBuffer& message, uint16_t messageVersion);

// The two folder strings of a folder message; false when no byte is left.
bool ReadLauncherFolders(ByteBuffer& message, std::string& cacheFolder, std::string& userFolder);

}  // namespace kel

// The loopback launcher's pipes and messages. Frames are a little-endian
// 16-bit length and the message; inside a message everything is big-endian.
#include "launcher/loopback_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Exchanges framed messages with one client over two FIFOs, which the constructor makes and the
// destructor removes. Open must succeed before anything can be sent or received, and Handshake
// expects to read the first message of the link. Receive gathers bytes in `received_` until a
// whole frame is there, so partial frames survive between calls. Send builds one frame and writes
// it out completely or reports failure. Describe needs no connection and turns a message into a
// line of text.
extern char** environ;

namespace launcherpeer {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// High byte first: 0x0103 becomes 01 03. The frame length has the opposite order and is written
// separately in Send.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// An empty text is a single zero byte, so it still holds its place among the fields.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Has no bounds check: the caller makes sure that `at + count` lies within `bytes`. A `count` of
// up to 8 fits the result.
uint64_t GetBig(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// The zero-terminated texts of `bytes` from `at`; an unterminated tail is marked.
std::string Texts(const std::vector<uint8_t>& bytes, size_t at) {
    std::string out;
    while (at < bytes.size()) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != 0) ++end;
        if (!out.empty()) out += " ";
        out += "\"" +
               std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end)) +
               "\"";
        if (end == bytes.size()) out += "(unterminated)";
        // Steps over the zero byte. After an unterminated tail this lands past the end and stops
        // the loop: the bytes of a, zero, b give "a" "b"(unterminated).
        at = end + 1;
    }
    return out;
}

}  // namespace

// Makes both FIFOs; the launcher reads from the one ending in _i and writes to the one ending in
// _o. Id 0x1a2b gives names with 1A2B, in upper case.
LoopbackLauncher::LoopbackLauncher(uint64_t id) : id_(id) {
    char stem[80];
    std::snprintf(stem, sizeof stem, "/tmp/Tq9LauncherConnection_%llX", static_cast<unsigned long long>(id));
    inPath_ = std::string(stem) + "_i";
    outPath_ = std::string(stem) + "_o";
    for (const std::string& path : {inPath_, outPath_}) {
        // A stale FIFO of ours from an earlier run is replaced; anything else is left alone.
        struct stat st;
        // lstat looks at the path itself, so a symbolic link is refused even if it points to a
        // FIFO. The old FIFO has to go first because mkfifo fails on a path that exists.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid())
                throw std::runtime_error("launcher: " + path + " exists and is not this user's FIFO");
            ::unlink(path.c_str());
        }
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("launcher: cannot make " + path + ": " + std::strerror(errno));
        // The umask cannot widen 0600; chmod makes sure of the exact mode.
        ::chmod(path.c_str(), 0600);
    }
    // A client that goes away must not end the launcher with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
}

// Removes only the names; a client that still has a FIFO open keeps its end. A spawned client is
// neither stopped nor waited for.
LoopbackLauncher::~LoopbackLauncher() {
    CloseRead();
    CloseWrite();
    ::unlink(inPath_.c_str());
    ::unlink(outPath_.c_str());
}

// The client's own parameters come before the pair "launcher" and the id. The id is in lower-case
// hexadecimal here, so 255 is passed as ff while the FIFO names contain FF.
std::vector<std::string> LoopbackLauncher::ClientArguments(const std::string& program,
                                                           const std::vector<std::string>& params) const {
    std::vector<std::string> args{program};
    args.insert(args.end(), params.begin(), params.end());
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(id_));
    args.push_back("launcher");
    args.push_back(hex);
    return args;
}

// Returns the client's pid, which the caller has to wait for, or -1. posix_spawn does not search
// PATH, so `program` must be a path that can be opened as it stands.
pid_t LoopbackLauncher::Spawn(const std::string& program, const std::vector<std::string>& params) {
    std::vector<std::string> args = ClientArguments(program, params);
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Returns false on timeout or error. Descriptors that are already open are kept, so a call that
// timed out can be repeated.
bool LoopbackLauncher::Open(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // With O_NONBLOCK the reading end opens at once, even while no client is writing.
    if (inFd_ < 0) inFd_ = ::open(inPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (inFd_ < 0) return false;
    // Opening for writing succeeds once the client holds its reading end.
    while (outFd_ < 0) {
        outFd_ = ::open(outPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (outFd_ >= 0) break;
        // ENXIO means that nobody has the FIFO open for reading yet, the one error worth trying
        // again, every 5 ms until the deadline.
        if (errno != ENXIO || MsLeft(deadline) == 0) return false;
        ::poll(nullptr, 0, 5);
    }
    // Back to blocking mode, so that Send waits when the pipe is full instead of failing with
    // EAGAIN.
    int flags = ::fcntl(outFd_, F_GETFL);
    ::fcntl(outFd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

// Takes the next message, waiting up to `timeoutMs` for it. False means timeout, a closed link or
// an error, and leaves `out` untouched.
bool LoopbackLauncher::Receive(Message& out, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (received_.size() >= 2) {
            // The length does not count its own two bytes: 06 00 means 6, so 8 bytes must be
            // buffered, of which 4 are the header and 2 the payload.
            size_t length = received_[0] | (static_cast<size_t>(received_[1]) << 8);
            if (received_.size() >= 2 + length) {
                std::vector<uint8_t> message(received_.begin() + 2,
                                             received_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
                // Removes just this frame; the bytes of later frames stay for the next call.
                received_.erase(received_.begin(),
                                received_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
                out = Message{};
                if (message.size() >= 4) {
                    out.opcode = static_cast<uint16_t>(GetBig(message, 0, 2));
                    out.version = static_cast<uint16_t>(GetBig(message, 2, 2));
                    out.payload.assign(message.begin() + 4, message.end());
                } else {
                    out.opcode = 0xFFFF;  // too short for a header
                    out.payload = message;
                }
                return true;
            }
        }
        // Tested after the buffer, so whole frames that arrived before the link closed are still
        // delivered.
        if (inFd_ < 0 || clientClosed_) return false;
        pollfd p{inFd_, POLLIN, 0};
        int ready = ::poll(&p, 1, MsLeft(deadline));
        if (ready == 0) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        uint8_t chunk[8192];
        ssize_t n = ::read(inFd_, chunk, sizeof chunk);
        // A read of 0 bytes means that no process holds the writing end any more.
        if (n == 0) {
            clientClosed_ = true;
            return false;
        }
        if (n < 0) {
            // The descriptor is non-blocking, so a read may find nothing even after poll; that is
            // no reason to give up the link.
            if (errno == EAGAIN || errno == EINTR) continue;
            clientClosed_ = true;
            return false;
        }
        // One read may bring part of a frame or several at once; the loop goes back to see whether
        // one is complete.
        received_.insert(received_.end(), chunk, chunk + n);
    }
}

// Returns false when the link is not open, the message is too long or the write fails. After a
// failed write, part of the frame may already be in the pipe.
bool LoopbackLauncher::Send(uint16_t opcode, uint16_t version, const std::vector<uint8_t>& payload) {
    if (outFd_ < 0) return false;
    size_t length = 4 + payload.size();
    // The 16-bit length includes the 4 header bytes, which leaves at most 65,531 for the payload.
    if (length > 0xFFFF) return false;
    // Low byte first. Opcode 14, version 1 with the texts a and b has length 8 and goes out as 08
    // 00 00 0E 00 01 61 00 62 00.
    std::vector<uint8_t> frame{static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    PutU16(frame, opcode);
    PutU16(frame, version);
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::write(outFd_, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may accept only part of the frame, so the rest follows in the next round.
        done += static_cast<size_t>(n);
    }
    return true;
}

// Consumes the client's first message and answers it with opcode 1. Any other first message makes
// it return false with nothing sent.
bool LoopbackLauncher::Handshake(const HandshakeAnswer& answer, int timeoutMs) {
    Message hello;
    if (!Receive(hello, timeoutMs)) return false;
    // The accepted message is 00 00 00 04 00 03: opcode 0, message version 4 and the value 3.
    if (hello.opcode != 0 || hello.version != 4 || hello.payload != std::vector<uint8_t>{0, 3}) return false;
    std::vector<uint8_t> reply;
    for (int shift = 56; shift >= 0; shift -= 8)
        reply.push_back(static_cast<uint8_t>(answer.endCode >> shift));
    // With a non-zero end code the reply is just those 8 bytes. The fields below carry no tags, so
    // their order is fixed and each group is sent only if the one before it was.
    if (answer.endCode == 0 && answer.sendFolders) {
        PutText(reply, answer.cacheFolder);
        PutText(reply, answer.userFolder);
        if (answer.launcherVersion != 0) {
            PutU16(reply, answer.launcherVersion);
            if (answer.messageVersion >= 2) reply.push_back(answer.settingsReset ? 1 : 0);
            // Launcher versions 1 to 3 end before the flags; version 0 already ends after the
            // folders.
            if (answer.launcherVersion > 3) {
                // Each bit announces one optional field, and the fields follow in bit order. A
                // title and a saved rectangle without sizes give 1 | 4 = 5.
                uint16_t flags = (answer.sendTitle ? 1 : 0) | (answer.sendSizes ? 2 : 0) |
                                 (answer.savedRect.empty() ? 0 : 4);
                PutU16(reply, flags);
                if (answer.sendTitle) PutText(reply, answer.title);
                if (answer.sendSizes)
                    for (uint16_t size : answer.sizes) PutU16(reply, size);
                if (!answer.savedRect.empty()) {
                    PutU16(reply, static_cast<uint16_t>(answer.savedRect.size()));
                    reply.insert(reply.end(), answer.savedRect.begin(), answer.savedRect.end());
                }
            }
        }
    }
    return Send(1, answer.messageVersion, reply);
}

// Sends the cache folder first, then the user folder, as the handshake reply does.
bool LoopbackLauncher::SendFolders(const std::string& cacheFolder, const std::string& userFolder) {
    std::vector<uint8_t> payload;
    PutText(payload, cacheFolder);
    PutText(payload, userFolder);
    return Send(14, 1, payload);
}

// Setting -1 makes a second call do nothing and later sends return false.
void LoopbackLauncher::CloseWrite() {
    if (outFd_ >= 0) ::close(outFd_);
    outFd_ = -1;
}

// Messages that are already buffered whole can still be received after this.
void LoopbackLauncher::CloseRead() {
    if (inFd_ >= 0) ::close(inFd_);
    inFd_ = -1;
}

// Payload lengths are checked before fixed fields are read, because GetBig does not check them; a
// short message is labelled as such.
std::string LoopbackLauncher::Describe(const Message& m) {
    const std::vector<uint8_t>& p = m.payload;
    char line[256];
    auto plain = [&](const char* name) {
        std::snprintf(line, sizeof line, "%s", name);
        return std::string(line);
    };
    switch (m.opcode) {
        case 0:
            if (p.size() >= 2)
                std::snprintf(line, sizeof line, "ProtocolVersion %u (message version %u)",
                              static_cast<unsigned>(GetBig(p, 0, 2)), m.version);
            else
                std::snprintf(line, sizeof line, "ProtocolVersion (short)");
            return line;
        case 3:
            return plain("WindowShown");
        case 4:
            return plain("LoggedIn");
        case 5:
            return plain("LoggedOut");
        case 12:
            return plain("Goodbye");
        case 13:
            if (p.size() < 4) return plain("LoadingProgress (short)");
            {
                // The four bytes form the bits of a float, copied with memcpy rather than
                // converted as a number: 42 48 00 00 prints as 50.0.
                uint32_t bits = static_cast<uint32_t>(GetBig(p, 0, 4));
                float percent;
                std::memcpy(&percent, &bits, sizeof percent);
                std::snprintf(line, sizeof line, "LoadingProgress %.1f", static_cast<double>(percent));
            }
            return line;
        case 16:
            return plain("FoldersChanging");
        case 17:
            // Joined as a string because paths may be longer than the 256 bytes of `line`.
            return "FileMoveStarting " + Texts(p, 0);
        case 18:
            if (p.size() < 2) return plain("FileMoveDone (short)");
            std::snprintf(line, sizeof line, "FileMoveDone result %u ",
                          static_cast<unsigned>(GetBig(p, 0, 2)));
            return line + Texts(p, 2);
        case 19:
            return plain("FoldersChanged");
        case 21:
            if (p.size() < 16) return plain("DiskUsage (short)");
            std::snprintf(line, sizeof line, "DiskUsage cache %llu user %llu",
                          static_cast<unsigned long long>(GetBig(p, 0, 8)),
                          static_cast<unsigned long long>(GetBig(p, 8, 8)));
            return line;
        case 22:
            if (p.empty()) return plain("ShutdownStage (short)");
            std::snprintf(line, sizeof line, "ShutdownStage %u", p[0]);
            return line;
        case 24:
            if (p.empty()) return plain("FatalError (short)");
            std::snprintf(line, sizeof line, "FatalError %s",
                          p[0] == 1 ? "program exception" : "other exception");
            return line;
        case 26:
            if (p.size() < 22) return plain("WindowRect (short)");
            // Two 16-bit values at 0 and 2, then four 32-bit values from 6 on, which end at byte
            // 22; bytes 4 and 5 are not printed.
            std::snprintf(line, sizeof line, "WindowRect centre %u,%u x %u y %u width %u height %u",
                          static_cast<unsigned>(GetBig(p, 0, 2)), static_cast<unsigned>(GetBig(p, 2, 2)),
                          static_cast<unsigned>(GetBig(p, 6, 4)), static_cast<unsigned>(GetBig(p, 10, 4)),
                          static_cast<unsigned>(GetBig(p, 14, 4)), static_cast<unsigned>(GetBig(p, 18, 4)));
            return line;
        case 32:
            return plain("CloseRequest");
        default:
            // Messages too short for a header also end up here, as opcode 65535.
            std::snprintf(line, sizeof line, "opcode %u version %u, %zu payload bytes", m.opcode, m.version,
                          p.size());
            return line;
    }
}

}  // namespace launcherpeer

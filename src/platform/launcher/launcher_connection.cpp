// The launcher protocol's client side. The reading thread decodes; whatever
// touches the window, the folders or the stores is posted to the main thread.
#include "platform/launcher/launcher_connection.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/diag/kel_exception.h"

namespace kel {

namespace {
// Runs the launcher conversation as a small state machine. Once both pipes open, the client sends
// its version and waits; the handshake reply, decoded on the reading thread, is parked under the
// mutex until WaitForLink applies it on the main thread. After that, incoming requests are decoded
// and mostly posted to the main thread, while reports go out through Send. Failures and a lost
// link stop the application and wake the waiting start-up. This pointer lets other code, and tasks
// run later, find the connection that exists at that moment.
std::atomic<LauncherLink*> gCurrentLink{nullptr};
}  // namespace

// The acquire load pairs with the release store in the constructor, so another thread that sees
// the pointer also sees the members built before it. The pointer does not keep the connection
// alive.
LauncherLink* CurrentLauncherLink() {
    return gCurrentLink.load(std::memory_order_acquire);
}

std::string LauncherConnection::StemFor(uint64_t launcherId) {
    char stem[64];
    // An id of 255 gives "Tq9LauncherConnection_FF". The longest stem is 21 + 1 + 16 characters,
    // which fits the buffer with its terminator.
    std::snprintf(stem, sizeof stem, "%s_%llX", "Tq9LauncherConnection",
                  static_cast<unsigned long long>(launcherId));
    return stem;
}

LauncherConnection::LauncherConnection(LauncherHost& host, uint64_t launcherId)
    : PipeConnection(StemFor(launcherId)), host_(host) {
    gCurrentLink.store(this, std::memory_order_release);
}

LauncherConnection::~LauncherConnection() {
    // Joins both pipe threads before any member goes.
    StopEndpoints();
    LauncherLink* self = this;
    // Clears the pointer only if it still names this object; if a newer connection has registered
    // itself, the exchange fails and that one stays.
    gCurrentLink.compare_exchange_strong(self, nullptr);
}

void LauncherConnection::Start() {
    Reader().Start();
    Writer().Start();
}

void LauncherConnection::NotifyChange() {
    // The states are atomics, yet the lock is needed: without it a change and its notify could
    // fall between WaitForLink's check and its sleep, and the wake-up would be lost. Callers must
    // not hold the mutex already.
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

void LauncherConnection::NoteFailure(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later failure overwrites an earlier one.
    failure_ = text;
}

std::string LauncherConnection::Failure() const {
    std::string own;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        own = failure_;
    }
    // The connection's own reason comes before the pipes' reasons, and the reader's before the
    // writer's. The lock is already released when the pipes are asked.
    if (!own.empty()) return own;
    std::string pipe = const_cast<LauncherConnection*>(this)->Reader().Failure();
    return pipe.empty() ? const_cast<LauncherConnection*>(this)->Writer().Failure() : pipe;
}

int LauncherConnection::WaitForLink(uint32_t timeoutMs) {
    LauncherHandshake reply;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            int state = state_;
            // The ended flag is needed besides the state, because a lost link goes back to kIdle,
            // which is also the state before the pipes open.
            return state == kLinked || state == kFailed || ended_;
        });
        // After a plain timeout this returns the state reached so far, for example kVersionSent
        // when the launcher has not replied.
        if (state_ != kLinked) return state_;
        // A second call reports the link as up without applying folders and window settings again.
        if (handshakeTaken_) return kLinked;
        handshakeTaken_ = true;
        // Copied here and applied after the lock is released: ApplyFolders can call NoteFailure,
        // which takes the same mutex and would block forever.
        reply = handshake_;
    }
    // What the handshake set reaches the application here, on the main thread.
    if (reply.hasFolders) ApplyFolders(reply.cacheFolder, reply.userFolder, true);
    if (reply.settingsReset) host_.SetSettingsResetRequest();
    if (reply.launcherVersion > 3) {
        WindowCreateInfo& info = host_.LauncherWindowInfo();
        // The flag bits are independent. A value of 5 (1 + 4) takes the title and the saved
        // rectangle and leaves the sizes alone.
        if (reply.windowFlags & 1) {
            info.title = reply.title;
            info.startHidden = true;
        }
        if (reply.windowFlags & 2) {
            for (int i = 0; i < 6; ++i) info.limits[i] = reply.sizes[i];
            // Entries 4 and 5 serve both as limits and as the starting size. A zero is copied into
            // the limits but does not replace the width or height.
            if (reply.sizes[4]) info.width = reply.sizes[4];
            if (reply.sizes[5]) info.height = reply.sizes[5];
        }
        if (reply.windowFlags & 4) info.savedRect = reply.savedRect;
    }
    return kLinked;
}

void LauncherConnection::OnPipesOpen() {
    // The state moves first: the reply may arrive before the send returns.
    state_ = kVersionSent;
    ByteBuffer message = BeginLauncherMessage(kLauncherProtocolVersion, 4, 2);
    message.WriteU16(3);
    Send(message);
    NotifyChange();
}

void LauncherConnection::OnLinkLost() {
    state_ = kIdle;
    host_.SetRunning(false);
    // Must be set before NotifyChange; otherwise the waiting thread would wake, find kIdle and go
    // back to sleep.
    ended_ = true;
    NotifyChange();
}

void LauncherConnection::OnOpenFailed(LauncherPipe& pipe) {
    PipeConnection::OnOpenFailed(pipe);
    // The reason is stored before the state becomes kFailed, so whoever sees the failure can
    // already read its text.
    NoteFailure(pipe.Failure());
    host_.SetRunning(false);
    state_ = kFailed;
    ended_ = true;
    NotifyChange();
}

void LauncherConnection::HandleMessage(ByteBuffer& message) {
    int state = state_;
    // Messages that still arrive after the link was lost or the launcher ended the start are
    // dropped here.
    if (state == kIdle || state == kFailed) return;
    // Shorter than a header: ignored.
    if (message.Length() < kLauncherHeaderSize) return;
    LauncherHeader header = ReadLauncherHeader(message);
    // Until the handshake is done, the reply is the one opcode accepted; anything else ends the
    // link and stops the application.
    if (state == kVersionSent) {
        if (header.opcode == kLauncherHandshakeReply) {
            HandleHandshake(message, header.version);
            return;
        }
        char text[96];
        std::snprintf(text, sizeof text, "launcher sent opcode %u before its handshake reply", header.opcode);
        NoteFailure(text);
        host_.SetRunning(false);
        Disconnect();
        return;
    }
    // The posted tasks capture this pointer and not the connection, which may be destroyed before
    // they run. The host must outlive its queued tasks.
    LauncherHost* host = &host_;
    switch (header.opcode) {
        case kLauncherQuit:
            host_.SetRunning(false);
            return;
        case kLauncherSetFolders: {
            std::string cacheFolder, userFolder;
            try {
                // Folders that cannot be read are dropped whole, whether the reader returns false
                // or throws; nothing is posted, so neither folder moves.
                if (!ReadLauncherFolders(message, cacheFolder, userFolder)) return;
            } catch (const KelException& e) {
                NoteFailure(e.Message());
                return;
            }
            // Folder moves move live store files: never off the main thread.
            host_.PostToMainThread([cacheFolder, userFolder] {
                // The link is looked up again when the task runs, since the connection that
                // received the message may be gone by then. The paths are captured by value for
                // the same reason.
                if (LauncherLink* link = CurrentLauncherLink())
                    link->Connection().ApplyFolders(cacheFolder, userFolder, false);
            });
            return;
        }
        case kLauncherQueryDiskUsage:
            host_.PostToMainThread([host] {
                uint64_t cacheBytes = 0, userBytes = 0;
                host->DiskUsage(cacheBytes, userBytes);
                LauncherLink* link = CurrentLauncherLink();
                // Without a connection the totals are discarded and no reply is sent.
                if (!link) return;
                ByteBuffer reply = BeginLauncherMessage(kLauncherDiskUsage, 1, 16);
                reply.WriteU64(cacheBytes);
                reply.WriteU64(userBytes);
                link->Send(reply);
            });
            return;
        case kLauncherShowWindow: {
            // Guards the read of the single flag byte. Any non-zero value means show.
            if (message.Remaining() < 1) return;
            bool show = message.ReadU8() != 0;
            host_.PostToMainThread([host, show] { host->ShowWindowFromLauncher(show); });
            return;
        }
        default:
            // 10 (a skipped value) and unknown opcodes do nothing.
            return;
    }
}

void LauncherConnection::HandleHandshake(ByteBuffer& message, uint16_t version) {
    LauncherHandshake reply;
    try {
        reply = DecodeLauncherHandshake(message, version);
    } catch (const KelException& e) {
        // Too short for its required fields: ignored, the start-up times out.
        NoteFailure(e.Message());
        return;
    }
    if (reply.endCode != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the launcher ended the start (end code %llu)",
                      static_cast<unsigned long long>(reply.endCode));
        NoteFailure(text);
        // From here on RequestClose stops the application directly instead of asking the launcher
        // first.
        endRequested_ = true;
        // The final progress has to go out before Close, which sends the goodbye and disconnects.
        SendLoadingProgress(100.0f);
        Close();
        Disconnect();
        host_.SetRunning(false);
        state_ = kIdle;
        ended_ = true;
        NotifyChange();
        return;
    }
    {
        // The reply must be stored before the state becomes kLinked. In the other order
        // WaitForLink could copy an empty handshake, mark it as taken and never apply the real
        // one.
        std::lock_guard<std::mutex> lock(mutex_);
        handshake_ = std::move(reply);
    }
    state_ = kLinked;
    NotifyChange();
}

void LauncherConnection::ApplyFolders(const std::string& cacheFolder, const std::string& userFolder,
                                      bool duringHandshake) {
    // Outside the handshake the moves are bracketed by a changing and a changed message. Both are
    // sent even when a path is refused, so the launcher gets a matching end for each start.
    if (!duringHandshake) SendEmpty(kLauncherFoldersChanging);
    // An empty or relative path would land in the working directory: the
    // folder keeps its place instead.
    auto apply = [this](LauncherHost::Folder folder, const std::string& path, const char* name) {
        // The empty test comes first, which makes reading the first character valid.
        if (path.empty() || path[0] != '/') {
            NoteFailure(std::string("launcher sent ") + (path.empty() ? "an empty " : "a relative ") + name +
                        " path: refused, the folder stays where it is");
            return;
        }
        host_.MoveFolder(folder, path);
    };
    // Each folder is checked on its own: "/c" with an empty user path moves the cache folder and
    // refuses the other. If both are refused, the stored failure names the user folder, the later
    // one.
    apply(LauncherHost::kCacheFolder, cacheFolder, "cache folder");
    apply(LauncherHost::kUserFolder, userFolder, "user folder");
    if (!duringHandshake) SendEmpty(kLauncherFoldersChanged);
}

void LauncherConnection::BuildFileMoveStarting(ByteBuffer& out, const char* from, const char* to) {
    size_t fromLength = from ? std::strlen(from) : 0;
    size_t toLength = to ? std::strlen(to) : 0;
    // The size counts a terminator for each path: "/a/x" and "/b/x" take 4 + 1 + 4 + 1 = 10 bytes.
    // A null path has length 0 and still takes its terminator.
    out = BeginLauncherMessage(kLauncherFileMoveStarting, 1, fromLength + 1 + toLength + 1);
    out.WriteCString(from, fromLength);
    out.WriteCString(to, toLength);
}

void LauncherConnection::BuildFileMoveDone(ByteBuffer& out, uint16_t result, const char* from,
                                           const char* to) {
    size_t fromLength = from ? std::strlen(from) : 0;
    size_t toLength = to ? std::strlen(to) : 0;
    // Two bytes more than the starting message, for the result that precedes the paths.
    out = BeginLauncherMessage(kLauncherFileMoveDone, 1, 2 + fromLength + 1 + toLength + 1);
    out.WriteU16(result);
    out.WriteCString(from, fromLength);
    out.WriteCString(to, toLength);
}

bool LauncherConnection::Send(const ByteBuffer& message) {
    return Writer().WriteMessage(message);
}

void LauncherConnection::SendEmpty(uint16_t opcode) {
    ByteBuffer message = BeginLauncherMessage(opcode, 1, 0);
    Send(message);
}

void LauncherConnection::Close() {
    SendEmpty(kLauncherGoodbye);
    Disconnect();
}

void LauncherConnection::SendLoadingProgress(float percent) {
    if (std::isnan(percent)) return;
    float last = lastProgress_.load();
    do {
        // A failed exchange reloads the last value, and this test then runs again. If two threads
        // report 50 after 40, one swaps and sends; the other finds 50 and returns. The initial -1
        // lets a first report of 0 through.
        if (last == percent) return;
    } while (!lastProgress_.compare_exchange_weak(last, percent));
    ByteBuffer message = BeginLauncherMessage(kLauncherLoadingProgress, 1, 4);
    // Sends the float's bit pattern, not a rounded number: 100.0f travels as 0x42C80000.
    message.WriteU32(std::bit_cast<uint32_t>(percent));
    Send(message);
}

void LauncherConnection::SendStage(int stage) {
    // Storing and comparing in one exchange means that of two threads reporting the same new stage
    // only one sends it. The initial -1 lets stage 0 through.
    if (lastStage_.exchange(stage) == stage) return;
    ByteBuffer message = BeginLauncherMessage(kLauncherShutdownStage, 1, 1);
    message.WriteU8(static_cast<uint8_t>(stage));
    Send(message);
}

void LauncherConnection::SendLoginState(bool loggedIn) {
    SendEmpty(loggedIn ? kLauncherLoggedIn : kLauncherLoggedOut);
}

void LauncherConnection::SendFatalError(uint8_t kind) {
    ByteBuffer message = BeginLauncherMessage(kLauncherFatalError, 1, 1);
    message.WriteU8(kind);
    Send(message);
}

void LauncherConnection::SendWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    ByteBuffer message = BeginLauncherMessage(kLauncherWindowRect, 1, 6 + 16);
    // The centre comes first: x 100 with width 800 gives 500. The casts wrap negative coordinates,
    // so an x of -100 is written below as 4294967196.
    message.WriteU16(static_cast<uint16_t>(x + width / 2));
    message.WriteU16(static_cast<uint16_t>(y + height / 2));
    // Equals the byte size of the four 32-bit values that follow.
    message.WriteU16(16);
    message.WriteU32(static_cast<uint32_t>(x));
    message.WriteU32(static_cast<uint32_t>(y));
    message.WriteU32(static_cast<uint32_t>(width));
    message.WriteU32(static_cast<uint32_t>(height));
    Send(message);
}

void LauncherConnection::OnWindowShown() {
    // Tested before the exchange, so a call made before the link is up does not use up the one
    // message.
    if (state_ != kLinked) return;
    if (windowShown_.exchange(true)) return;
    SendEmpty(kLauncherWindowShown);
}

bool LauncherConnection::RequestClose() {
    if (BothPipesOpen()) {
        if (endRequested_) {
            host_.SetRunning(false);
            return true;
        }
        // The application keeps running after this; it stops when the launcher answers with its
        // quit message or the link is lost.
        SendEmpty(kLauncherCloseRequest);
        return true;
    }
    // With either pipe closed there is nobody to ask, so the application is stopped here.
    host_.SetRunning(false);
    return false;
}

}  // namespace kel

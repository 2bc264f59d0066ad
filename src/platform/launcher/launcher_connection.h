// The launcher link's protocol: the handshake, the client's reports (progress,
// shut-down stages, fatal errors, window rectangle, file moves) and the
// launcher's requests. Requests that touch the window or move folders run on
// the main thread, handed over through the host; the reading thread only
// decodes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/text/byte_buffer.h"
#include "platform/launcher/launcher_pipe.h"
#include "platform/launcher/launcher_protocol.h"
#include "platform/main_window.h"

namespace kel {

class LauncherConnection;

// What the connection needs of the application (MyrApp implements it).
class LauncherHost {
public:
    enum Folder { kCacheFolder, kUserFolder };

    virtual ~LauncherHost() = default;
    // MyrApp::SetRunning. Called from the reading thread as well.
    virtual void SetRunning(bool running) = 0;
    // Runs `task` on the main thread soon (the frame step's queue). Any thread.
    virtual void PostToMainThread(std::function<void()> task) = 0;

    // The rest runs on the main thread only.
    // Shows the main window when `show`, then raises it.
    virtual void ShowWindowFromLauncher(bool show) = 0;
    // The launcher's copy of the window creation settings.
    virtual WindowCreateInfo& LauncherWindowInfo() = 0;
    // The handshake asked for the graphics settings to return to their defaults.
    virtual void SetSettingsResetRequest() = 0;
    // Makes sure the user folders are set up; when `path` differs from the
    // folder's current value, sets it, creates it with its parents and tells
    // the folder listeners. `path` is absolute and not empty.
    virtual void MoveFolder(Folder folder, const std::string& path) = 0;
    // The store size totals last computed, plus the disk cache's size.
    virtual void DiskUsage(uint64_t& cacheBytes, uint64_t& userBytes) = 0;
};

// The face the cache and store code send file moves through.
class LauncherLink {
public:
    virtual ~LauncherLink() = default;
    // A null path is written as an empty string.
    virtual void BuildFileMoveStarting(ByteBuffer& out, const char* from, const char* to) = 0;
    virtual void BuildFileMoveDone(ByteBuffer& out, uint16_t result, const char* from, const char* to) = 0;
    virtual bool Send(const ByteBuffer& message) = 0;
    virtual LauncherConnection& Connection() = 0;
};

// The link of the current connection, null without one. Set and cleared on
// the main thread (connection built and destroyed); read by any thread.
LauncherLink* CurrentLauncherLink();

// Threads: built, waited for and destroyed on the main thread; HandleMessage
// and the pipe callbacks run on the pipe threads; the Send* operations from
// any thread. State, flags and last-sent values are atomics; the decoded
// handshake is under `mutex_` until the main thread takes it in WaitForLink.
class LauncherConnection final : public PipeConnection, public LauncherLink {
public:
    enum State { kIdle = 0, kVersionSent = 1, kLinked = 2, kFailed = 3 };

    // Stem "Tq9LauncherConnection_" + the id in upper-case hexadecimal.
    LauncherConnection(LauncherHost& host, uint64_t launcherId);
    ~LauncherConnection() override;

    static std::string StemFor(uint64_t launcherId);

    // Starts the reading end, then the writing end.
    void Start();
    // Main thread: waits until the link is up, has failed or has ended (a
    // non-zero end code, a lost link), or `timeoutMs` has passed; then, when
    // linked, applies the handshake's folders and window settings through
    // the host. Returns the state (kLinked when the start may go on).
    int WaitForLink(uint32_t timeoutMs);

    void OnPipesOpen() override;
    void OnLinkLost() override;
    void HandleMessage(ByteBuffer& message) override;
    void OnOpenFailed(LauncherPipe& pipe) override;

    void BuildFileMoveStarting(ByteBuffer& out, const char* from, const char* to) override;
    void BuildFileMoveDone(ByteBuffer& out, uint16_t result, const char* from, const char* to) override;
    bool Send(const ByteBuffer& message) override;
    LauncherConnection& Connection() override { return *this; }

    // Sends the goodbye, then closes both pipes.
    void Close();
    // Progress when it differs from the last value sent (a NaN never differs).
    void SendLoadingProgress(float percent);
    // The shut-down stage when it differs from the last one sent.
    void SendStage(int stage);
    void SendLoginState(bool loggedIn);
    // 1 for a KelException, 0 for another exception.
    void SendFatalError(uint8_t kind);
    // The window's position and size as SDL reports them.
    void SendWindowRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // The first call per connection sends the window-shown message.
    void OnWindowShown();
    // MyrApp::RequestClose: true when the launcher was asked (or had already
    // asked the client to end); false when the application must quit itself.
    bool RequestClose();

    int GetState() const { return state_; }
    bool EndRequested() const { return endRequested_; }
    // The link was lost, refused or failed (not merely slow).
    bool Ended() const { return ended_; }
    bool BothPipesOpen() { return Reader().IsOpen() && Writer().IsOpen(); }
    // Why the link failed or what it refused last, for the start-up's message.
    std::string Failure() const;

    // Main thread: the folder message's work (posted by the reading thread).
    void ApplyFolders(const std::string& cacheFolder, const std::string& userFolder, bool duringHandshake);

private:
    void SendEmpty(uint16_t opcode);
    void HandleHandshake(ByteBuffer& message, uint16_t version);
    void NoteFailure(const std::string& text);
    // Wakes WaitForLink.
    void NotifyChange();

    LauncherHost& host_;
    std::atomic<int> state_{kIdle};
    std::atomic<bool> windowShown_{false};
    std::atomic<float> lastProgress_{-1.0f};
    std::atomic<int> lastStage_{-1};
    std::atomic<bool> endRequested_{false};
    std::atomic<bool> ended_{false};  // link lost, refused or failed

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool handshakeTaken_ = false;
    LauncherHandshake handshake_;
    std::string failure_;
};

}  // namespace kel

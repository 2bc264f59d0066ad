// One end of the launcher link: a FIFO made by the launcher under /tmp, opened
// on a thread of its own and checked to be a pipe of this user that nobody
// else can write. The reading end stays on that thread and hands every whole
// frame to its connection; the writing end queues frames and writes them on
// its thread, so a launcher that stops reading never stalls the sender.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text/byte_buffer.h"
#include "platform/launcher/launcher_protocol.h"

namespace kel {

class LauncherPipe;

// The owner of both ends. The ends call it from their own threads.
class PipeConnection {
public:
    explicit PipeConnection(const std::string& stem);
    virtual ~PipeConnection();
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    // Both pipes are open (called once, by whichever opening completes second).
    virtual void OnPipesOpen() = 0;
    virtual void OnLinkLost() = 0;
    // One whole message from the launcher, on the reading thread.
    virtual void HandleMessage(ByteBuffer& message) = 0;
    virtual void OnOpenFailed(LauncherPipe& pipe) {
        (void)pipe;
        disconnecting_ = true;
    }

    // One end failed: closes the other when it alone is closing, then the link is lost.
    void OnPipeLost(LauncherPipe& pipe);
    // Closes both ends at the connection's own request, then the link is lost.
    void Disconnect();
    // Called by an end once its descriptor is open.
    void OnEndpointOpen();

    LauncherPipe& Reader() { return *reader_; }
    LauncherPipe& Writer() { return *writer_; }
    bool Destroyed() const { return destroyed_; }
    bool Disconnecting() const { return disconnecting_; }

protected:
    // Closes both ends and waits for their threads; every derived destructor
    // calls it first, so that no thread calls into a half-destroyed object.
    void StopEndpoints();

    std::atomic<bool> disconnecting_{false};
    std::atomic<bool> destroyed_{false};

private:
    std::unique_ptr<LauncherPipe> reader_;
    std::unique_ptr<LauncherPipe> writer_;
    std::atomic<bool> pipesOpenCalled_{false};
};

// Threads: Start, WriteMessage and Close from any thread; the descriptor is
// opened, read or written and closed only on the end's own thread; the
// outgoing queue is under `mutex_`.
class LauncherPipe {
public:
    // Pending frames beyond this mean the launcher stopped reading: the link is lost.
    static constexpr size_t kMaxQueuedBytes = 1 << 20;
    // How long a requested close still writes what is queued (the goodbye).
    static constexpr int kDrainMs = 500;

    LauncherPipe(PipeConnection& owner, const std::string& stem, bool writer);
    virtual ~LauncherPipe();
    LauncherPipe(const LauncherPipe&) = delete;
    LauncherPipe& operator=(const LauncherPipe&) = delete;

    // "/tmp/" + stem + "_i" (the client writes) or "_o" (the client reads).
    static std::string PipePath(const std::string& stem, bool writer);

    // Starts the end's thread; once per end.
    void Start();
    // Queues the bytes of `message` up to its write position as one frame.
    // False when the end is not open or the message is too long to frame.
    bool WriteMessage(const ByteBuffer& message);
    // `requested`: the connection closes it; otherwise it failed and the
    // connection hears of the lost pipe.
    void Close(bool requested);
    // Close with true, then wait for the thread.
    void Stop();

    bool IsWriter() const { return writer_; }
    bool IsOpen() const { return open_; }
    bool IsClosing() const { return closing_; }
    const std::string& Path() const { return path_; }
    // Why the open was refused or failed; empty otherwise.
    std::string Failure() const;

private:
    void OpenExisting();
    // The descriptor of the checked FIFO, or -1 with `failure_` set; -2 for
    // a writing end whose reader is not there yet.
    int OpenChecked();
    void ReadLoop();
    // One read; false when reading must stop, true with `got` when a message came.
    bool ReadMessage(ByteBuffer& out, bool& got);
    void WriteLoop();
    // Waits for the descriptor (when `events` is non-zero) or the wake-up.
    int WaitFor(short events, int timeoutMs, short& revents);
    void Wake();
    void SetFailure(const std::string& text);

    PipeConnection& owner_;
    const std::string stem_;
    const bool writer_;
    const std::string path_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};  // closed by a failure: nothing more is written
    std::atomic<bool> open_{false};
    std::atomic<bool> dataSeen_{false};
    int descriptor_ = -1;
    int wakeFd_ = -1;
    LauncherFrameReader frames_;

    mutable std::mutex mutex_;
    std::deque<std::vector<uint8_t>> outgoing_;
    size_t queuedBytes_ = 0;
    std::string failure_;
};

}  // namespace kel

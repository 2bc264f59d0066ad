// A raw launcher end for the launcher link tests: makes the two FIFOs, opens
// them the way a launcher does and moves bytes without any of the client's
// framing code; and a recording application host.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/launcher/launcher_connection.h"

namespace launcher_test {

// The id holds a fixed tag from bit 40 up, the process id from bit 12 up and a counter in the low
// 12 bits, so test processes running side by side, and successive calls in one process, get
// different ids. The counter part wraps: call 4097 returns the same id as the first.
inline uint64_t FreshLauncherId() {
    static std::atomic<uint32_t> counter{0};
    return (0xC0DEull << 40) | (static_cast<uint64_t>(::getpid()) << 12) | (counter++ & 0xFFF);
}

// Gives uppercase pairs with single spaces between them and none at the ends: {0x0A, 0xFF} becomes
// "0A FF". Empty input gives an empty string.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The launcher's side: reads "_i", writes "_o".
class RawLauncher {
public:
    // Both path initialisers read `stem`, so it must stay declared before them. FIFOs left under
    // the same names are unlinked first, because mkfifo fails on a name that exists.
    explicit RawLauncher(uint64_t id, bool makePipes = true)
        : stem(kel::LauncherConnection::StemFor(id)),
          readPath(kel::LauncherPipe::PipePath(stem, true)),
          writePath(kel::LauncherPipe::PipePath(stem, false)) {
        ::unlink(readPath.c_str());
        ::unlink(writePath.c_str());
        if (makePipes) {
            ::mkfifo(readPath.c_str(), 0600);
            ::mkfifo(writePath.c_str(), 0600);
        }
    }
    // Unlinking removes only the names. A client that still has a FIFO open keeps a working
    // descriptor.
    ~RawLauncher() {
        CloseRead();
        CloseWrite();
        ::unlink(readPath.c_str());
        ::unlink(writePath.c_str());
    }

    // Opens both ends; the write open waits for the client's reading end.
    void Open() {
        // A non-blocking read-only open of a FIFO succeeds at once even without a writer, while
        // the write open below blocks until a reader appears. Opening the read side first means a
        // client blocked on opening its writing end is let go, so the two sides cannot wait for
        // each other forever.
        readFd = ::open(readPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writeFd = ::open(writePath.c_str(), O_WRONLY | O_CLOEXEC);
    }
    void CloseRead() {
        if (readFd >= 0) ::close(readFd);
        readFd = -1;
    }
    // Once the last writer has closed, the client reads what is still buffered and then sees end
    // of file. The reset to -1 lets a test hang up early and the destructor call this again.
    void CloseWrite() {
        if (writeFd >= 0) ::close(writeFd);
        writeFd = -1;
    }

    // Continues after a partial write from the first unsent byte. An error ends the loop with the
    // rest unsent.
    void Write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(writeFd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Frames `message` (length low byte first) and writes it.
    void WriteFrame(const std::vector<uint8_t>& message) {
        // The length counts the message without its own two bytes: 300 bytes (0x012C) are sent as
        // 2C 01 and then the message. Two bytes carry at most 65535.
        std::vector<uint8_t> frame{static_cast<uint8_t>(message.size() & 0xFF),
                                   static_cast<uint8_t>(message.size() >> 8)};
        frame.insert(frame.end(), message.begin(), message.end());
        Write(frame);
    }

    // The next frame from the client, its length bytes included; empty at
    // end of file (`eof` set) or after `timeoutMs`.
    std::vector<uint8_t> ReadFrame(int timeoutMs = 5000) {
        // One deadline covers the whole call, so a frame that trickles in does not restart the
        // time limit with each piece.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Buffered bytes are tried before the pipe, since one read can bring several frames.
            // With 2C 01 in front, the frame is complete at 302 bytes; anything behind it stays in
            // `pending` for the next call.
            if (pending.size() >= 2) {
                size_t length = pending[0] | (pending[1] << 8);
                if (pending.size() >= 2 + length) {
                    std::vector<uint8_t> frame(pending.begin(), pending.begin() + 2 + length);
                    pending.erase(pending.begin(), pending.begin() + 2 + length);
                    return frame;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{readFd, POLLIN, 0};
            // The writer hanging up also wakes poll, and the read below then returns 0 and sets
            // `eof`. A timeout goes back to the deadline check, which ends the call.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            uint8_t chunk[4096];
            ssize_t n = ::read(readFd, chunk, sizeof chunk);
            if (n == 0) {
                eof = true;
                return {};
            }
            if (n > 0) pending.insert(pending.end(), chunk, chunk + n);
        }
    }

    std::string stem;
    std::string readPath;
    std::string writePath;
    int readFd = -1;
    int writeFd = -1;
    bool eof = false;
    std::vector<uint8_t> pending;
};

// Records what the connection asks of the application. Posted tasks wait
// for the test's thread, which plays the main thread.
class RecordingHost : public kel::LauncherHost {
public:
    // Only a false value counts as a quit. The count stays up, so WaitForQuit also notices a quit
    // that came before the wait began.
    void SetRunning(bool value) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = value;
        if (!value) ++quitCount;
        changed.notify_all();
    }
    void PostToMainThread(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(std::move(task));
        changed.notify_all();
    }
    // The calling thread's id is stored at the same index as the value, so a test can check which
    // thread made each call.
    void ShowWindowFromLauncher(bool show) override {
        shows.push_back(show);
        showThreads.push_back(std::this_thread::get_id());
    }
    kel::WindowCreateInfo& LauncherWindowInfo() override { return window; }
    void SetSettingsResetRequest() override { resetRequested = true; }
    void MoveFolder(Folder folder, const std::string& path) override {
        moves.push_back((folder == kCacheFolder ? "cache " : "user ") + path);
        moveThreads.push_back(std::this_thread::get_id());
    }
    void DiskUsage(uint64_t& cacheBytes, uint64_t& userBytes) override {
        // Eight different bytes make a wrong byte order or a truncated value visible in the
        // encoded answer.
        cacheBytes = 0x0102030405060708ull;
        userBytes = 456;
    }

    bool WaitForQuit(int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return quitCount > 0; });
    }
    // Counts the tasks still queued, not those posted overall: after RunPosted the count starts
    // from zero again.
    bool WaitForPosted(size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return posted.size() >= count; });
    }
    size_t PostedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return posted.size();
    }
    // Runs the posted tasks on the calling thread, in order.
    void RunPosted() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The queue is swapped out under the lock and run without it, so a task may post
            // another one without deadlocking on the mutex. Such a new task waits for the next
            // RunPosted.
            tasks.swap(posted);
        }
        for (auto& task : tasks) task();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool running = true;
    int quitCount = 0;
    std::deque<std::function<void()>> posted;
    std::vector<bool> shows;
    std::vector<std::thread::id> showThreads;
    std::vector<std::string> moves;
    std::vector<std::thread::id> moveThreads;
    kel::WindowCreateInfo window;
    bool resetRequested = false;
};

}  // namespace launcher_test

// The launcher pipes' threads. Each end owns its descriptor on its own thread
// and is woken through an eventfd, so that closing never races a blocked poll
// and the destructor always joins.
#include "platform/launcher/launcher_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/crash_guard.h"
#include "core/diag/kel_exception.h"
#include "platform/diagnostic_sink.h"

namespace kel {

namespace {
struct LauncherPipeOpenSite {};
constexpr int kOpenRetryMs = 10;
constexpr size_t kReadChunk = 65536 + 2;

std::string Format(const char* fmt, const std::string& a, const std::string& b = std::string()) {
    char text[1024];
    std::snprintf(text, sizeof text, fmt, a.c_str(), b.c_str());
    return text;
}
}  // namespace

PipeConnection::PipeConnection(const std::string& stem)
    : reader_(std::make_unique<LauncherPipe>(*this, stem, false)),
      writer_(std::make_unique<LauncherPipe>(*this, stem, true)) {}

PipeConnection::~PipeConnection() {
    StopEndpoints();
    writer_.reset();
    reader_.reset();
}

void PipeConnection::StopEndpoints() {
    destroyed_ = true;
    disconnecting_ = true;
    writer_->Stop();
    reader_->Stop();
    disconnecting_ = false;
}

void PipeConnection::OnEndpointOpen() {
    if (destroyed_ || !reader_->IsOpen() || !writer_->IsOpen()) return;
    // Both opening threads can see both ends open; only one may announce it.
    if (!pipesOpenCalled_.exchange(true)) OnPipesOpen();
}

void PipeConnection::OnPipeLost(LauncherPipe& pipe) {
    (void)pipe;
    bool readerClosing = reader_->IsClosing();
    bool writerClosing = writer_->IsClosing();
    if (readerClosing != writerClosing) (readerClosing ? *writer_ : *reader_).Close(true);
    OnLinkLost();
}

void PipeConnection::Disconnect() {
    disconnecting_ = true;
    reader_->Close(true);
    writer_->Close(true);
    disconnecting_ = false;
    if (!destroyed_) OnLinkLost();
}

LauncherPipe::LauncherPipe(PipeConnection& owner, const std::string& stem, bool writer)
    : owner_(owner), stem_(stem), writer_(writer), path_(PipePath(stem, writer)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) KEL_THROW("launcher pipe %s: no eventfd (%s)", path_.c_str(), std::strerror(errno));
}

LauncherPipe::~LauncherPipe() {
    Stop();
    ::close(wakeFd_);
}

std::string LauncherPipe::PipePath(const std::string& stem, bool writer) {
    // The suffixes are named from the launcher's side: it reads "_i".
    return "/tmp/" + stem + (writer ? "_i" : "_o");
}

void LauncherPipe::Start() {
    if (started_.exchange(true)) return;
    thread_ = std::thread([this] { OpenExisting(); });
}

std::string LauncherPipe::Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void LauncherPipe::SetFailure(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = text;
}

void LauncherPipe::Wake() {
    uint64_t one = 1;
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;  // a full counter already wakes the thread
}

int LauncherPipe::WaitFor(short events, int timeoutMs, short& revents) {
    pollfd fds[2];
    fds[0] = {wakeFd_, POLLIN, 0};
    fds[1] = {descriptor_, events, 0};
    int count = (events != 0 && descriptor_ >= 0) ? 2 : 1;
    int result = ::poll(fds, count, timeoutMs);
    if (result > 0 && (fds[0].revents & POLLIN)) {
        uint64_t value;
        ssize_t n = ::read(wakeFd_, &value, sizeof value);
        (void)n;
    }
    revents = count == 2 ? fds[1].revents : 0;
    return result;
}

int LauncherPipe::OpenChecked() {
    // Never follow a link planted at the name; nonblocking so that a writing
    // end without a reader yet fails with ENXIO instead of blocking the thread.
    int flags = (writer_ ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path_.c_str(), flags);
    if (fd < 0) {
        int error = errno;
        if (writer_ && error == ENXIO) return -2;
        if (error == ELOOP)
            SetFailure(Format("launcher pipe %s is a symbolic link: refused", path_));
        else
            SetFailure(Format("launcher pipe %s cannot be opened: %s", path_, std::strerror(error)));
        return -1;
    }
    struct stat st;
    std::string failure;
    char detail[96];
    if (::fstat(fd, &st) != 0) {
        failure = Format("launcher pipe %s cannot be examined: %s", path_, std::strerror(errno));
    } else if (!S_ISFIFO(st.st_mode)) {
        failure = Format("launcher pipe %s is not a FIFO: refused", path_);
    } else if (st.st_uid != ::geteuid()) {
        std::snprintf(detail, sizeof detail, "%u, not to this user (%u)", static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(::geteuid()));
        failure = Format("launcher pipe %s belongs to user %s: refused", path_, detail);
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        std::snprintf(detail, sizeof detail, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        failure = Format("launcher pipe %s can be written by other users (mode %s): refused", path_, detail);
    }
    if (!failure.empty()) {
        ::close(fd);
        SetFailure(failure);
        return -1;
    }
    return fd;
}

void LauncherPipe::OpenExisting() {
    if (writer_) {
        // A write to a pipe whose reader is gone fails with EPIPE; the signal
        // stays blocked on this thread, the only one that writes the pipe.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    RunGuarded<LauncherPipeOpenSite>([this] {
        int fd = -2;
        while (!stop_) {
            fd = OpenChecked();
            if (fd != -2) break;
            short revents;
            WaitFor(0, kOpenRetryMs, revents);
        }
        if (fd < 0) {
            bool requested = stop_;
            closing_ = true;
            if (!requested && !owner_.Destroyed()) owner_.OnOpenFailed(*this);
            return;
        }
        descriptor_ = fd;
        if (!stop_) {
            open_ = true;
            if (!closing_ && !owner_.Destroyed()) owner_.OnEndpointOpen();
            if (writer_)
                WriteLoop();
            else
                ReadLoop();
        }
        ::close(descriptor_);
        descriptor_ = -1;
    });
    if (writer_) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        timespec none{0, 0};
        while (sigtimedwait(&set, nullptr, &none) == SIGPIPE) {
        }
    }
}

void LauncherPipe::ReadLoop() {
    while (!stop_) {
        ByteBuffer message;
        bool got = false;
        if (!ReadMessage(message, got)) break;
        if (got && !stop_ && !owner_.Destroyed()) owner_.HandleMessage(message);
    }
}

bool LauncherPipe::ReadMessage(ByteBuffer& out, bool& got) {
    got = false;
    std::vector<uint8_t> frame;
    if (!frames_.Next(frame)) {
        short revents = 0;
        errno = 0;
        int result = WaitFor(POLLIN, -1, revents);
        if (stop_) return false;
        if (result < 0) {
            if (errno == EINTR) return true;
            Close(false);
            return false;
        }
        if (revents & (POLLERR | POLLNVAL)) {
            Close(false);
            return false;
        }
        // Before any writer has come and gone the pipe reports nothing; a
        // hang-up after that reads as end of file.
        if (!(revents & (POLLIN | POLLHUP))) return true;
        if (revents & POLLIN) dataSeen_ = true;
        uint8_t chunk[kReadChunk];
        ssize_t n = ::read(descriptor_, chunk, sizeof chunk);
        if (stop_) return false;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (n <= 0) {
            // End of file (a frame cut short goes with it) or a read error.
            Close(false);
            return false;
        }
        frames_.Append(chunk, static_cast<size_t>(n));
        // A frame arrives in as many reads as the pipe cuts it into.
        if (!frames_.Next(frame)) return true;
    }
    out = ByteBuffer(frame.size());
    if (!frame.empty()) out.WriteBytes(frame.data(), frame.size());
    out.SetPosition(0);
    got = true;
    return true;
}

bool LauncherPipe::WriteMessage(const ByteBuffer& message) {
    assert(writer_);
    size_t count = static_cast<size_t>(message.Position());
    if (count > kLauncherMaxMessage) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "%zu", count);
        std::string text =
            Format("launcher message of %s bytes not sent on %s: longer than a frame can carry", detail, path_);
        // Every sender keeps its messages within a frame: one that does not
        // is the program's fault, told with its call stack.
        DiagnosticReport(text.c_str(), __FILE__, __LINE__);
        SetFailure(text);
        return false;
    }
    if (!open_) return false;
    std::vector<uint8_t> frame = FrameLauncherMessage(message.Data(), count);
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queuedBytes_ + frame.size() > kMaxQueuedBytes) {
            overflow = true;
            failure_ = "launcher pipe " + path_ + ": the launcher stopped reading, the link is dropped";
        } else {
            queuedBytes_ += frame.size();
            outgoing_.push_back(std::move(frame));
        }
    }
    if (overflow) {
        Close(false);
        return false;
    }
    Wake();
    return true;
}

void LauncherPipe::WriteLoop() {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> current;
    size_t offset = 0;
    bool draining = false;
    Clock::time_point deadline;
    for (;;) {
        if (stop_ && !draining) {
            // A requested close still writes what was queued (the goodbye),
            // for a bounded time; a failed end drops it.
            if (!closing_ || failed_) return;
            draining = true;
            deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        }
        int timeoutMs = -1;
        if (draining) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return;
            timeoutMs = static_cast<int>(left);
        }
        if (offset == current.size()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (outgoing_.empty()) {
                lock.unlock();
                if (draining) return;
                short revents;
                WaitFor(0, -1, revents);
                continue;
            }
            current = std::move(outgoing_.front());
            outgoing_.pop_front();
            queuedBytes_ -= current.size();
            offset = 0;
        }
        ssize_t n = ::write(descriptor_, current.data() + offset, current.size() - offset);
        if (n > 0) {
            offset += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            short revents = 0;
            WaitFor(POLLOUT, timeoutMs, revents);
            if (!(revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        }
        // The launcher's reading end is gone or the write failed.
        SetFailure(
            Format("launcher pipe %s: write failed (%s)", path_, std::strerror(n < 0 ? errno : EPIPE)));
        Close(false);
        return;
    }
}

void LauncherPipe::Close(bool requested) {
    if (requested)
        closing_ = true;
    else
        failed_ = true;
    bool wasOpen = open_.exchange(false);
    stop_ = true;
    Wake();
    if (wasOpen && !requested && !owner_.Destroyed() && !owner_.Disconnecting()) owner_.OnPipeLost(*this);
}

void LauncherPipe::Stop() {
    Close(true);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

}  // namespace kel

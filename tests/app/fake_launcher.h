// A launcher for the start-up tests: makes the two FIFOs under /tmp, answers
// the client's protocol-version message with a handshake reply carrying a
// chosen end code, and records every message the client sends afterwards.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel::test {

class FakeLauncher {
public:
    enum class Answer { kReply, kCloseWithoutReply };

    // `afterReply`: whole frames (length included) sent right after the reply.
    explicit FakeLauncher(uint64_t endCode = 0, Answer answer = Answer::kReply,
                          std::vector<std::vector<uint8_t>> afterReply = {})
        : endCode_(endCode), answer_(answer), afterReply_(std::move(afterReply)) {
        static std::atomic<uint32_t> counter{0};
        id = (static_cast<uint64_t>(getpid()) << 20) | (0xA0000u + counter++);
        char stem[96];
        std::snprintf(stem, sizeof stem, "/tmp/Tq9LauncherConnection_%llX",
                      static_cast<unsigned long long>(id));
        fromClient_ = std::string(stem) + "_i";
        toClient_ = std::string(stem) + "_o";
        unlink(fromClient_.c_str());
        unlink(toClient_.c_str());
        made_ = mkfifo(fromClient_.c_str(), 0600) == 0 && mkfifo(toClient_.c_str(), 0600) == 0;
        if (made_) thread_ = std::thread([this] { Run(); });
    }
    ~FakeLauncher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        unlink(fromClient_.c_str());
        unlink(toClient_.c_str());
    }
    bool Made() const { return made_; }

    // Waits until the client closed its writing pipe.
    void WaitForEnd() {
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::vector<uint8_t>> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

    uint64_t id = 0;

private:
    void Run() {
        // Non-blocking opens, so a client that never comes does not hang the test.
        int in = open(fromClient_.c_str(), O_RDONLY | O_NONBLOCK);
        int out = -1;
        while (!stop_ && out < 0) {
            out = open(toClient_.c_str(), O_WRONLY | O_NONBLOCK);
            if (out < 0) usleep(1000);
        }
        if (out >= 0) fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
        std::vector<uint8_t> pending;
        bool seenWriter = false;
        bool answered = false;
        while (in >= 0 && !stop_) {
            pollfd p{in, POLLIN, 0};
            poll(&p, 1, 10);
            uint8_t chunk[4096];
            ssize_t got = read(in, chunk, sizeof chunk);
            if (got > 0) {
                seenWriter = true;
                pending.insert(pending.end(), chunk, chunk + got);
            } else if (got == 0 && seenWriter) {
                break;  // the client closed its end
            } else {
                usleep(1000);
            }
            while (pending.size() >= 2) {
                size_t length = pending[0] | (pending[1] << 8);
                if (pending.size() < 2 + length) break;
                std::vector<uint8_t> message(pending.begin(),
                                             pending.begin() + 2 + static_cast<long>(length));
                pending.erase(pending.begin(), pending.begin() + 2 + static_cast<long>(length));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    messages_.push_back(message);
                }
                if (!answered && out >= 0) {
                    answered = true;
                    if (answer_ == Answer::kCloseWithoutReply) {
                        close(out);
                        out = -1;
                        continue;
                    }
                    // Handshake reply: opcode 1, version 1, u64 end code, nothing more.
                    uint8_t reply[2 + 12] = {12, 0, 0, 1, 0, 1};
                    for (int i = 0; i < 8; ++i) reply[6 + i] = static_cast<uint8_t>(endCode_ >> (56 - 8 * i));
                    if (write(out, reply, sizeof reply) != sizeof reply) break;
                    for (const std::vector<uint8_t>& frame : afterReply_)
                        if (write(out, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
                            break;
                }
            }
        }
        if (in >= 0) close(in);
        if (out >= 0) close(out);
    }

    uint64_t endCode_;
    Answer answer_;
    std::vector<std::vector<uint8_t>> afterReply_;
    std::string fromClient_, toClient_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> messages_;
    std::thread thread_;
};

}  // namespace kel::test

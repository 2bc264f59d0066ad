// A small HTTP server on 127.0.0.1 for tests: answers every connection with
// one canned reply, optionally after a delay, and keeps the last request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kel::test {

// Answers each connection with one canned reply and keeps the last request.
class TinyHttpServer {
public:
    // Answers each request with what `answer` makes of its whole text.
    using Answer = std::function<std::string(const std::string& request)>;

    // Wraps the fixed text in an Answer that ignores the request, so both constructors share one
    // path.
    explicit TinyHttpServer(std::string reply, int delayMs = 0)
        : TinyHttpServer([reply](const std::string&) { return reply; }, delayMs) {}
    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once, even if the thread has not reached accept yet.
    explicit TinyHttpServer(Answer answer, int delayMs = 0) : answer_(std::move(answer)), delayMs_(delayMs) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, which asks the system for a free one. getsockname then reads back
        // the port that was chosen, for Url to use.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last because Serve uses the descriptor set up above.
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinyHttpServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flag is atomic, yet it is set under the mutex: otherwise the notification could
            // fall between the waiter's check and its sleep, and the delay would run to its end.
            stop_ = true;
        }
        wake_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // Shutting the socket down ends a waiting accept. A connection still being read holds up
        // this join until its client sends the rest or closes.
        thread_.join();
    }
    std::string Url(const char* path = "/x") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The count goes up before the reply is sent, so a client that has its reply finds its own
    // request counted.
    int Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::string LastRequest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

private:
    // Connections are served one at a time on this thread, so a delayed reply also holds back the
    // next connection.
    void Serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string in;
            char buf[4096];
            // npos means that the end of the headers has not been seen yet; after that it holds
            // the full size of the request.
            size_t need = std::string::npos;
            while (true) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // When the client closes early or the read fails, what has arrived is still kept,
                // counted and answered.
                if (n <= 0) break;
                in.append(buf, static_cast<size_t>(n));
                size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                if (need == std::string::npos) {
                    size_t length = 0;
                    size_t at = in.find("Content-Length: ");
                    // 16 is the length of the searched text. A match after `end` lies in the body
                    // and is ignored. With the headers ending at 60 and a length of 5, need is 60
                    // + 4 + 5 = 69.
                    if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
                    need = end + 4 + length;
                }
                if (in.size() >= need) break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stored before the delay, so a test can look at the request while the reply is
                // still held back.
                request_ = in;
                ++count_;
            }
            if (delayMs_) {
                std::unique_lock<std::mutex> lock(mutex_);
                // The wait releases the mutex, so Requests and LastRequest stay usable during the
                // delay.
                wake_.wait_for(lock, std::chrono::milliseconds(delayMs_), [this] { return stop_.load(); });
            }
            // The callback runs on the server thread without the mutex, so it may call Requests or
            // LastRequest, but state it shares with the test needs its own protection.
            const std::string reply = answer_(in);
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    Answer answer_;
    int delayMs_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string request_;
    int count_ = 0;
    std::thread thread_;
};

// A whole HTTP/1.1 reply; no Content-Type line when `type` is null.
inline std::string Reply(const char* status, const char* type, const std::string& body) {
    std::string r = std::string("HTTP/1.1 ") + status + "\r\n";
    if (type) r += std::string("Content-Type: ") + type + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

}  // namespace kel::test

// The error report receiver: HTTP reading, form and Base64 decoding, and the
// report record layout (message, frames with anchor, state block).
#include "report_sink/report_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kel::reportsink {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads big-endian fields and says where it ran out.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Take(size_t n, uint64_t& value) {
        if (bytes_.size() - pos_ < n) return false;
        value = 0;
        for (size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[pos_++];
        return true;
    }
    size_t Left() const { return bytes_.size() - pos_; }
    size_t Pos() const { return pos_; }
    const uint8_t* Here() const { return bytes_.data() + pos_; }
    void Skip(size_t n) { pos_ += n; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

bool Fail(ReceivedReport& report, const std::string& what, size_t at) {
    report.error = what + " at byte " + std::to_string(at);
    return false;
}

void SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

std::string FormDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '*' || c == '+')
            v = 62;
        else if (c == '-' || c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}

bool DecodeReportBody(const std::string& body, ReceivedReport& report) {
    if (body.compare(0, 5, "data=") != 0) return Fail(report, "body does not start with data=", 0);
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(FormDecode(body.substr(5)), bytes)) return Fail(report, "bad Base64 character", 5);
    Reader in(bytes);
    const void* zero = std::memchr(in.Here(), 0, in.Left());
    if (zero == nullptr) return Fail(report, "message without its 0 byte", 0);
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - in.Here());
    report.message.assign(reinterpret_cast<const char*>(in.Here()), length);
    in.Skip(length + 1);
    uint64_t v;
    if (!in.Take(2, v)) return Fail(report, "frame count cut short", in.Pos());
    report.frameCount = static_cast<uint16_t>(v);
    if (report.frameCount > 0) {
        if (!in.Take(1, v)) return Fail(report, "address width cut short", in.Pos());
        report.addressWidth = static_cast<uint8_t>(v);
        if (report.addressWidth != 8) return Fail(report, "address width not 8", in.Pos() - 1);
        if (!in.Take(8, report.anchor)) return Fail(report, "anchor cut short", in.Pos());
        for (uint16_t i = 0; i < report.frameCount; ++i) {
            if (!in.Take(8, v)) return Fail(report, "frames cut short", in.Pos());
            report.frames.push_back(v);
        }
        if (!in.Take(1, v)) return Fail(report, "frames end cut short", in.Pos());
        report.framesEnd = static_cast<uint8_t>(v);
    }
    if (!in.Take(2, v)) return Fail(report, "state length cut short", in.Pos());
    if (in.Left() != v)
        return Fail(
            report,
            "state block of " + std::to_string(in.Left()) + " bytes, length says " + std::to_string(v),
            in.Pos());
    report.stateBlock.assign(in.Here(), in.Here() + in.Left());
    return true;
}

ReportSink::ReportSink(uint16_t port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("report sink: socket failed");
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenFd_, 16) != 0) {
        close(listenFd_);
        throw std::runtime_error("report sink: cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t size = sizeof(address);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
        close(listenFd_);
        throw std::runtime_error("report sink: pipe failed");
    }
    thread_ = std::thread([this] { Run(); });
}

ReportSink::~ReportSink() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        hold_ = false;
    }
    changed_.notify_all();
    char byte = 1;
    (void)!write(wakeFds_[1], &byte, 1);
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
}

std::string ReportSink::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedReport> ReportSink::Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

bool ReportSink::WaitForReports(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return reports_.size() >= count; });
}

void ReportSink::HoldReplies() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
}

void ReportSink::ReleaseReplies() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = false;
    }
    changed_.notify_all();
}

void ReportSink::SetListener(std::function<void(const ReceivedReport&)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void ReportSink::Run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        close(fd);
    }
}

void ReportSink::Serve(int fd) {
    std::string data;
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    bool continued = false;
    char buffer[4096];
    for (;;) {
        if (headerEnd != std::string::npos && data.size() >= headerEnd + contentLength) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;  // a client that stops sending is dropped
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<size_t>(n));
        if (headerEnd == std::string::npos) {
            size_t end = data.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            headerEnd = end + 4;
            std::string lower = data.substr(0, headerEnd);
            for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            size_t at = lower.find("\r\ncontent-length:");
            if (at != std::string::npos) contentLength = std::stoul(lower.substr(at + 17));
            if (!continued && lower.find("\r\nexpect: 100-continue") != std::string::npos) {
                SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
                continued = true;
            }
        }
    }
    ReceivedReport report;
    size_t lineEnd = data.find("\r\n");
    std::string line = data.substr(0, lineEnd);
    size_t space1 = line.find(' ');
    size_t space2 = line.find(' ', space1 + 1);
    report.method = line.substr(0, space1);
    std::string target = line.substr(space1 + 1, space2 - space1 - 1);
    size_t question = target.find('?');
    report.path = target.substr(0, question);
    if (question != std::string::npos) {
        std::string query = target.substr(question + 1);
        size_t start = 0;
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            if (amp == std::string::npos) amp = query.size();
            std::string pair = query.substr(start, amp - start);
            size_t eq = pair.find('=');
            if (!pair.empty())
                report.query[FormDecode(pair.substr(0, eq))] =
                    eq == std::string::npos ? "" : FormDecode(pair.substr(eq + 1));
            start = amp + 1;
        }
    }
    report.body = data.substr(headerEnd, contentLength);
    DecodeReportBody(report.body, report);
    std::function<void(const ReceivedReport&)> listener;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        reports_.push_back(report);
        listener = listener_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_ || stop_; });
    }
    if (listener) listener(report);
    SendAll(
        fd,
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
}

}  // namespace kel::reportsink

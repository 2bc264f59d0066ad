// The loopback web-services server: one connection at a time, one request per
// connection ("Connection: close"), bodies read by Content-Length.
#include "webservices/loopback_web_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace webservices {

namespace {

// Drops a slash that follows another one: "//a///b" becomes "/a/b".
std::string Collapse(const std::string& path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    return out;
}

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Statuses outside this list still get a phrase, so a test can send whatever number it likes.
const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed connection into an error return instead of a SIGPIPE that would end the process;
// the rest of the reply is then dropped silently.
void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

Route RouteOf(const std::string& rawPath) {
    // The query is cut off before slashes are collapsed, so slashes inside a query value play no
    // part in routing.
    std::string path = Collapse(rawPath.substr(0, rawPath.find('?')));
    if (path == "/palisade/oauth/token") return Route::kToken;
    if (path == "/palisade/oauth/revoke") return Route::kRevoke;
    // The prefix has 17 characters and "/play" has 5, so a size above 22 demands at least one
    // character between them: "/public/v1/games/7/play" has 23.
    if (StartsWith(path, "/public/v1/games/") && path.size() > 22 && path.compare(path.size() - 5, 5, "/play") == 0)
        return Route::kPlaySession;
    if (path == "/pts/v1/initiate/" || path == "/pts/v1/initiate") return Route::kInitiate;
    if (StartsWith(path, "/pts/v1/poll/")) return Route::kPoll;
    if (path == "/m=accountappeal/login.ws") return Route::kAccountAppeal;
    return Route::kOther;
}

const char* RouteName(Route route) {
    switch (route) {
        case Route::kToken: return "token";
        case Route::kRevoke: return "revoke";
        case Route::kPlaySession: return "play";
        case Route::kInitiate: return "initiate";
        case Route::kPoll: return "poll";
        case Route::kAccountAppeal: return "accountappeal";
        default: return "other";
    }
}

// Both names are lowered for the comparison, so "content-length" finds "Content-Length". An empty
// result can also mean a header with an empty value.
std::string Request::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : headers)
        if (Lower(key) == wanted) return value;
    return {};
}

std::string Request::FormField(const std::string& name) const {
    // The needle includes the leading "&", so in "&a=1&b=2" both fields are found, while a field
    // at the very start of a body without one is not. Values come back undecoded.
    const std::string needle = "&" + name + "=";
    const size_t at = body.find(needle);
    if (at == std::string::npos) return {};
    const size_t start = at + needle.size();
    const size_t end = body.find('&', start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The tokens are inserted without JSON escaping, so pass text that has no quotes, backslashes or
// control characters.
std::string TokenJson(const std::string& access, const std::string& refresh, long long expiresIn) {
    return "{\"access_token\":\"" + access + "\",\"refresh_token\":\"" + refresh +
           "\",\"expires_in\":" + std::to_string(expiresIn) + ",\"token_type\":\"Bearer\"}";
}

// The body stays empty, which Handle sends as Content-Length 0.
Answer RedirectAnswer(int status, const std::string& location) {
    Answer answer;
    answer.status = status;
    answer.contentType = "text/plain";
    answer.location = location;
    return answer;
}

Answer DefaultAnswer(Route route) {
    switch (route) {
        case Route::kToken: return {200, TokenJson("loopback-access", "loopback-refresh", 3600)};
        case Route::kRevoke: return {200, "{}"};
        case Route::kPlaySession: return {200, "loopback-session", "text/plain"};
        case Route::kInitiate: return {200, "{\"loginCode\":\"LC123\",\"pollingCode\":\"PC456\"}"};
        case Route::kPoll: return {200, "{\"otlToken\":\"loopback-otl\"}"};
        // Also covers kAccountAppeal, which answers 404 until a test installs a responder or sets
        // an answer.
        default: return {404, "{}"};
    }
}

LoopbackWebServices::LoopbackWebServices(uint16_t port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("webservices: no socket");
    const int one = 1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 16) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        close(listenFd_);
        throw std::runtime_error("webservices: cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    // With port 0 the system picks the port, and this reads back the one it chose for Port and
    // BaseUrl.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (Route route : {Route::kToken, Route::kRevoke, Route::kPlaySession, Route::kInitiate, Route::kPoll,
                        Route::kAccountAppeal, Route::kOther})
        standing_[route] = DefaultAnswer(route);
    // Started last, because Serve uses the socket and the standing answers at once.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackWebServices::~LoopbackWebServices() {
    // Serve sees the flag after its current poll, at most about 50 ms when idle; a connection in
    // progress is finished first. The join comes before close so that the thread never polls a
    // closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listenFd_);
}

std::string LoopbackWebServices::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LoopbackWebServices::SetResponder(Route route, std::function<Answer(const Request&)> responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function switches the route back to its queued and standing answers, since Handle
    // tests the responder before using it.
    responders_[route] = std::move(responder);
}

void LoopbackWebServices::SetAnswer(Route route, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    standing_[route] = std::move(answer);
}

void LoopbackWebServices::QueueAnswer(Route route, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // While a responder is set for the route, queued answers stay in the queue unused.
    queued_[route].push_back(std::move(answer));
}

std::vector<Request> LoopbackWebServices::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Counts recorded requests. A request is recorded before its reply is sent, so this can run ahead
// of what WaitFor sees.
size_t LoopbackWebServices::Count(Route route) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Request& r : requests_) n += r.route == route;
    return n;
}

bool LoopbackWebServices::WaitFor(Route route, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from the server's start, not from this call, so answers already sent satisfy it at
    // once. The predicate is rechecked under the lock at each wakeup, and a timeout gives false.
    return answered_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (Route r : answeredRoutes_) n += r == route;
        return n >= count;
    });
}

// The caller must hold mutex_; locking it here as well would deadlock, as std::mutex is not
// recursive.
Answer LoopbackWebServices::Choose(Route route) {
    auto it = queued_.find(route);
    if (it != queued_.end() && !it->second.empty()) {
        Answer answer = std::move(it->second.front());
        it->second.pop_front();
        return answer;
    }
    return standing_[route];
}

void LoopbackWebServices::Serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The short timeout is what lets the loop notice stop_ when no client connects.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Limits each recv to two seconds, so a silent client does not hold up the only server
        // thread for good.
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        Handle(fd);
        close(fd);
    }
}

// Returns without a reply or a record when the request is incomplete or malformed; Serve then
// closes the connection.
void LoopbackWebServices::Handle(int fd) {
    std::string data;
    char chunk[4096];
    size_t headerEnd = std::string::npos;
    // Searches all the data each time, because the blank line may be split between two reads.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        // The size is checked before appending, so headers can pass 1 MiB by at most one chunk.
        if (n <= 0 || data.size() > (1u << 20)) return;
        data.append(chunk, static_cast<size_t>(n));
    }
    Request request;
    size_t lineEnd = data.find("\r\n");
    const std::string requestLine = data.substr(0, lineEnd);
    const size_t space1 = requestLine.find(' ');
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, and the path is the 2 characters between
    // them.
    const size_t space2 = requestLine.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return;
    request.method = requestLine.substr(0, space1);
    request.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
    size_t at = lineEnd + 2;
    // headerEnd points at the line break that ends the last header, so each find in this loop
    // succeeds. Without headers at already lies past it and the loop is skipped.
    while (at < headerEnd) {
        const size_t end = data.find("\r\n", at);
        const std::string line = data.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t valueStart = colon + 1;
            while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
            request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
        }
        at = end + 2;
    }
    size_t contentLength = 0;
    if (const std::string length = request.Header("Content-Length"); !length.empty())
        contentLength = std::stoul(length);
    // The reads above may already have taken some or all of the body, so the loop below fetches
    // only what is still lacking.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < contentLength) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        request.body.append(chunk, static_cast<size_t>(n));
    }
    request.route = RouteOf(request.path);
    Answer answer;
    std::function<Answer(const Request&)> responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The responder is copied under the lock and called after it is released, so it may itself
        // use SetAnswer, Requests and the like without deadlock.
        if (auto it = responders_.find(request.route); it != responders_.end()) responder = it->second;
        if (!responder) answer = Choose(request.route);
    }
    // The request is not yet in the record at this point, so a responder that calls Count does not
    // see its own request.
    if (responder) answer = responder(request);
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
    if (!answer.contentType.empty()) reply += "Content-Type: " + answer.contentType + "\r\n";
    if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
    reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    {
        // Recorded before the answer goes out, so a client that has read the
        // answer always finds its request in the record.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    // Sent without the lock, so a slow client does not block the test's calls.
    SendAll(fd, reply);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Added once SendAll has returned, even if the client hung up early, so WaitFor means the
        // reply was attempted, not that it was received.
        answeredRoutes_.push_back(request.route);
    }
    answered_.notify_all();
}

}  // namespace webservices

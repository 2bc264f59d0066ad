// The project's own web-services peer on 127.0.0.1 (plain HTTP): the OAuth
// token and revoke paths, the play session and the one-time sign-in's
// initiate and poll paths. Each path answers what the test asks for (tokens,
// "not yet", refusals, other statuses, bodies that are not JSON) and every
// request is recorded. Written apart from the client's code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace webservices {

enum class Route { kToken, kRevoke, kPlaySession, kInitiate, kPoll, kAccountAppeal, kOther };

// The route of a request path; runs of "/" count as one, since clients join
// a base address ending in "/" with paths that begin with one.
Route RouteOf(const std::string& path);
const char* RouteName(Route route);

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Sent as the Location header when not empty (the redirects).
    std::string location{};
};

// A redirect (301, 302, 303, 307 or 308) to `location`, which may name
// another server or scheme.
Answer RedirectAnswer(int status, const std::string& location);

struct Request {
    Route route = Route::kOther;
    std::string method;
    std::string path;  // as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (case-insensitive); empty for none.
    std::string Header(const std::string& name) const;
    // A field of a "&name=value" form body; empty for none.
    std::string FormField(const std::string& name) const;
};

// {"access_token": ..., "refresh_token": ..., "expires_in": ...}
std::string TokenJson(const std::string& access, const std::string& refresh, long long expiresIn);
// The standing answer of a route until a test sets another.
Answer DefaultAnswer(Route route);

// Threads: one server thread accepts and answers; the answer tables and the
// record are shared with the test's thread under `mutex_`.
class LoopbackWebServices {
public:
    // Listens on 127.0.0.1:port (0: any free port) and starts serving.
    explicit LoopbackWebServices(uint16_t port = 0);
    ~LoopbackWebServices();
    LoopbackWebServices(const LoopbackWebServices&) = delete;
    LoopbackWebServices& operator=(const LoopbackWebServices&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>/".
    std::string BaseUrl() const;

    // The route's standing answer.
    void SetAnswer(Route route, Answer answer);
    // Answers used once each, in order, before the standing one.
    void QueueAnswer(Route route, Answer answer);
    // Answers the route from each request itself, ahead of the queued and
    // standing answers; called on the server thread.
    void SetResponder(Route route, std::function<Answer(const Request&)> responder);

    std::vector<Request> Requests() const;
    size_t Count(Route route) const;
    // True once `count` requests of the route have been answered.
    bool WaitFor(Route route, size_t count, int timeoutMs) const;

private:
    void Serve();
    void Handle(int fd);
    Answer Choose(Route route);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    std::map<Route, Answer> standing_;
    std::map<Route, std::deque<Answer>> queued_;
    std::map<Route, std::function<Answer(const Request&)>> responders_;
    std::vector<Request> requests_;
    // The routes whose answers have gone out, in order; what WaitFor counts.
    std::vector<Route> answeredRoutes_;
    std::thread thread_;
};

}  // namespace webservices

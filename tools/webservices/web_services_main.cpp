// myr-web-services: the loopback web-services server by hand or for
// scripts/run. It serves the standing answers until stopped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "webservices/loopback_web_services.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

void Usage() {
    std::fprintf(stderr,
                 "usage: myr-web-services [--port N] [--status ROUTE=CODE]... [--redirect ROUTE=URL]...\n"
                 "  routes: token, revoke, play, initiate, poll; CODE answers every request of it\n"
                 "  --redirect answers every request of the route with a 307 to URL\n"
                 "  (200 gives the route's usual body, 202 on poll means not yet)\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace webservices;
    uint16_t port = 0;
    std::vector<std::pair<Route, int>> statuses;
    std::vector<std::pair<Route, std::string>> redirects;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if ((std::strcmp(argv[i], "--status") == 0 || std::strcmp(argv[i], "--redirect") == 0) &&
                   i + 1 < argc) {
            const bool redirect = std::strcmp(argv[i], "--redirect") == 0;
            const std::string pair = argv[++i];
            const size_t eq = pair.find('=');
            const std::string name = pair.substr(0, eq);
            Route route = Route::kOther;
            for (Route r : {Route::kToken, Route::kRevoke, Route::kPlaySession, Route::kInitiate, Route::kPoll})
                if (name == RouteName(r)) route = r;
            if (eq == std::string::npos || route == Route::kOther) {
                Usage();
                return 2;
            }
            if (redirect)
                redirects.emplace_back(route, pair.substr(eq + 1));
            else
                statuses.emplace_back(route, std::atoi(pair.c_str() + eq + 1));
        } else {
            Usage();
            return 2;
        }
    }
    try {
        LoopbackWebServices server(port);
        for (auto [route, status] : statuses) {
            Answer answer = DefaultAnswer(route);
            answer.status = status;
            if (status != 200) answer.body = "{}";
            server.SetAnswer(route, answer);
        }
        for (const auto& [route, location] : redirects)
            server.SetAnswer(route, RedirectAnswer(307, location));
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::printf("myr-web-services: listening on %s\n", server.BaseUrl().c_str());
        std::fflush(stdout);
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

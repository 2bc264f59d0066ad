// A port on 127.0.0.1 that never answers a connect: it listens with a backlog
// of 0 and fills that backlog itself, so the kernel drops every further SYN
// and a client's connect waits until it gives up, as against a host that is
// down or behind a filter.
#pragma once

#include <cstdint>
#include <vector>

namespace gameserver {

class SilentListener {
public:
    SilentListener() = default;
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // Binds a free port (or `port`) and fills its queue; false when either fails.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return port_; }

private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace gameserver

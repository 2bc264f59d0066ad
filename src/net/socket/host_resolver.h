// The host resolver: host names to address lists on up to eight background
// workers, so that its caller never waits for a name look-up. A caller looks
// an answer up and, while it is missing, requests it; answers stay for the
// resolver's life and a failed host is never tried again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket/net_address.h"

namespace kel {

struct HostAnswer {
    bool done = false;
    bool failed = false;
    std::vector<NetAddress> addresses;
};

// Any thread may call Lookup and Request; the table mutex guards the table.
class HostResolver {
public:
    static constexpr int32_t kSlots = 8;

    HostResolver() = default;
    // Stops and joins the workers.
    ~HostResolver();
    HostResolver(const HostResolver&) = delete;
    HostResolver& operator=(const HostResolver&) = delete;

    HostAnswer Lookup(const std::string& host);
    // Files "name" or "name:port" and makes sure a worker will see it.
    void Request(const std::string& host);

    int32_t LiveWorkers() const { return live_; }
    size_t Entries();

    // One look-up as the workers do it; false with no addresses for a port
    // outside 1-65535, a text of 512 characters or more, or no IPv4/IPv6 answer.
    static bool Resolve(const std::string& host, std::vector<NetAddress>& addresses);

private:
    struct HostEntry {
        bool taken = false;
        bool done = false;
        bool failed = false;
        std::vector<NetAddress> addresses;
    };
    struct Slot {
        bool inUse = false;
        int32_t number = -1;
        std::thread thread;
    };

    void RunWorker(int32_t slot);

    Slot slots_[kSlots];  // touched under startMutex_
    std::mutex startMutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> live_{0};
    std::atomic<int32_t> idle_{0};
    std::mutex tableMutex_;
    // Ordered by host text, byte by byte.
    std::map<std::string, HostEntry> table_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

}  // namespace kel

// The host resolver: host names to address lists on up to eight background
// workers, so that its caller never waits for a name look-up. A caller looks
// an answer up and, while it is missing, requests it; answers stay for the
// resolver's life and a failed host is never tried again. Letting the
// resolver go never waits either: a worker inside a look-up keeps the table
// alive and ends on its own once the look-up returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket/net_address.h"

namespace kel {

struct HostAnswer {
    bool done = false;
    bool failed = false;
    std::vector<NetAddress> addresses;
};

// Any thread may call Lookup and Request; the table mutex guards the table,
// the slots and the stop flag. The workers are detached and hold the shared
// table, never the resolver.
class HostResolver {
public:
    static constexpr int32_t kSlots = 8;
    // Workers running in the process, those of resolvers let go included:
    // a script that turns the pings on and off cannot pile up threads held
    // in look-ups. Two resolvers' worth, the live one and one let go.
    static constexpr int32_t kMaxRunningWorkers = 2 * kSlots;
    using LookUp = bool (*)(const std::string& host, std::vector<NetAddress>& addresses);

    HostResolver();
    // Tells the workers to end and returns at once.
    ~HostResolver();
    HostResolver(const HostResolver&) = delete;
    HostResolver& operator=(const HostResolver&) = delete;

    HostAnswer Lookup(const std::string& host);
    // Files "name" or "name:port" and makes sure a worker will see it.
    void Request(const std::string& host);

    int32_t LiveWorkers() const { return shared_->live; }
    size_t Entries();

    // One look-up as the workers do it; false with no addresses for a port
    // outside 1-65535, a text of 512 characters or more, or no IPv4/IPv6 answer.
    static bool Resolve(const std::string& host, std::vector<NetAddress>& addresses);
    // Tests: the look-up the workers make (null: Resolve), and the workers
    // of every resolver still running, those of resolvers gone included.
    static void SetLookUp(LookUp lookUp);
    static int32_t RunningWorkers();

private:
    struct HostEntry {
        bool taken = false;
        bool done = false;
        bool failed = false;
        std::vector<NetAddress> addresses;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool slotBusy[kSlots] = {};
        std::atomic<int32_t> live{0};
        int32_t idle = 0;
        // Ordered by host text, byte by byte.
        std::map<std::string, HostEntry> table;
    };

    static void RunWorker(const std::shared_ptr<Shared>& shared, int32_t slot);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kel

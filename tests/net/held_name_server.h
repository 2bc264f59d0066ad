// A name server that holds each look-up until the test lets it go, and at
// most 6 s, as a slow one does: the resolver's workers call it in place of
// getaddrinfo. Every host it is asked for fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/host_resolver.h"

namespace kel::test {

class HeldNameServer {
public:
    HeldNameServer() {
        // Workers of resolvers gone before still end: counts start from none.
        WaitForWorkersToEnd();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = false;
        }
        HostResolver::SetLookUp(&Answer);
    }
    ~HeldNameServer() {
        Release();
        // Its workers still call Answer; the slot is cleared once they end.
        WaitForWorkersToEnd();
        HostResolver::SetLookUp(nullptr);
    }
    // Until a worker is inside a look-up.
    static bool WaitForLookUp() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [] { return held_ > 0; });
    }
    static int HeldNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    static void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    static bool WaitForWorkersToEnd() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (HostResolver::RunningWorkers() > 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    static bool Answer(const std::string&, std::vector<NetAddress>& addresses) {
        addresses.clear();
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(6), [] { return released_; });
        --held_;
        return false;
    }

    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline int held_ = 0;
    static inline bool released_ = false;
};

}  // namespace kel::test

// The connection worker: eight threads that run queued groups of jobs for the
// lobby and world links (name look-ups and connects), so that the main thread
// never waits on the network. Stop joins every thread; the destructor then
// takes the queue apart group by group and releases the slots last to first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory/shared_ref.h"
#include "core/text/string.h"

namespace kel {

class ConnectionWorker {
public:
    static constexpr int32_t kSlots = 8;

    ConnectionWorker();
    ~ConnectionWorker();
    ConnectionWorker(const ConnectionWorker&) = delete;
    ConnectionWorker& operator=(const ConnectionWorker&) = delete;

    // Queues a named group; its jobs run one after another on one thread.
    void Queue(const char* name, std::vector<std::function<void()>> jobs);
    // Lets the running jobs finish, drops the queued ones and joins every thread.
    void Stop();
    bool Stopped() const { return stopped_; }
    // Groups queued and not yet taken by a thread.
    size_t QueuedGroups();

    // Made on first need with room for 16 groups; the shared instance's
    // threads are stopped before the last handle goes.
    static SharedRef<ConnectionWorker> Make();

private:
    struct Group {
        String name;
        uint8_t flags[3] = {};
        std::vector<std::function<void()>> jobs;
    };
    struct Slot {
        int32_t number = -1;
        std::thread thread;
    };

    void Run(int32_t slot);

    Slot slots_[kSlots];
    // Guards queue_ and stopping_; the threads wait on wake_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Group> queue_;
    bool stopping_ = false;
    bool stopped_ = false;
};

}  // namespace kel

// Process-wide traffic counters shared by every socket stream; the connection
// status overlay reads them. Streams on different threads add to them, so each
// is a relaxed atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

struct NetStats {
    std::atomic<uint64_t> bytesSent{0};
    std::atomic<uint64_t> bytesReceived{0};
    std::atomic<uint64_t> receiveCalls{0};
    std::atomic<uint64_t> lastReadable{0};  // 0 after a failed query
    std::atomic<uint64_t> flushes{0};
    std::atomic<uint64_t> flushMilliseconds{0};

    static NetStats& Instance() {
        static NetStats stats;
        return stats;
    }
};

}  // namespace kel

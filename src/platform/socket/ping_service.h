// Round-trip measurement to peers. Not built yet: the shared slot and its
// mutex exist so socket streams can register and ask, and every question is
// answered "not measured", which streams show as an unknown ping (-1).
#pragma once

#include <cstdint>
#include <mutex>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "platform/socket/net_address.h"

namespace kel {

struct PingResult {
    NetAddress address;
    int32_t roundTrip = -1;
    bool failed = false;
};

class PingService {
public:
    explicit PingService(int32_t replyTimeoutMs) : replyTimeoutMs_(replyTimeoutMs) {}
    virtual ~PingService() = default;

    // True with a result once the address was measured; nothing is measured yet.
    bool Query(PingResult& result, const NetAddress& address) {
        result.address = address;
        return false;
    }
    bool stopped() const { return stop_; }
    int32_t ReplyTimeoutMs() const { return replyTimeoutMs_; }

    // The process-wide instance. Callers hold SharedMutex() around these
    // and around the Query that follows.
    static std::mutex& SharedMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static PingService* GetShared() {
        if (!Slot()) Slot() = MakeShared<PingService>(1000);
        return Slot().Get();
    }
    static PingService* PeekShared() { return Slot().Get(); }
    static void DropShared() {
        if (Slot()) Slot()->stop_ = true;
        Slot() = nullptr;
    }

private:
    static SharedRef<PingService>& Slot() {
        static SharedRef<PingService> slot;
        return slot;
    }

    int32_t replyTimeoutMs_;
    bool stop_ = false;
};

}  // namespace kel

// Round-trip measurement to peers with ICMP echoes on up to 16 background
// workers, so that no caller waits for the network. The first question for an
// address queues it and answers no; a worker measures it and later questions
// get the stored result. The echo goes through a transport seam: the real one
// is the unprivileged ICMP datagram socket, and where that is refused every
// measurement fails (-1) and nothing else changes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "platform/socket/net_address.h"

namespace kel {

struct PingResult {
    NetAddress address;
    int32_t roundTrip = -1;
    bool failed = false;
};

// One echo exchange's socket. Each measurement opens its own.
class EchoTransport {
public:
    virtual ~EchoTransport() = default;
    virtual bool Open() = 0;
    // addressNetworkOrder is an IPv4 address as it lies in memory in sockaddr_in.
    virtual bool Send(const uint8_t* bytes, size_t length, uint32_t addressNetworkOrder) = 0;
    // 1 readable, 0 time-out, -1 error.
    virtual int Wait(int32_t timeoutMs) = 0;
    // One datagram; its length, or -1.
    virtual int64_t Receive(uint8_t* buffer, size_t capacity) = 0;
};

using EchoTransportFactory = std::function<std::unique_ptr<EchoTransport>()>;

// The real transport: socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP).
std::unique_ptr<EchoTransport> MakeIcmpEchoTransport();

// The 64-byte echo request: type 8, code 0, the Internet checksum, identifier
// and sequence little-endian, zero payload.
void BuildEchoRequest(uint8_t request[64], uint16_t identifier, uint16_t sequence);
// True when the datagram is the reply to this request. The kernel may deliver
// it with or without an IPv4 header and rewrites the identifier of a datagram
// ICMP socket, so the reply is matched by type, sequence and payload.
bool MatchesEchoReply(const uint8_t* datagram, size_t length, const uint8_t request[64]);
// One echo: the round trip in ms, or -1.
int32_t SendIcmpEcho(uint32_t addressNetworkOrder, int32_t timeoutMs, EchoTransport& transport);
// The next echo sequence number of the process (0 after 65535).
uint16_t NextEchoSequence();

class PingService : public SharedFromThis<PingService> {
public:
    static constexpr int32_t kSlots = 16;

    explicit PingService(int32_t replyTimeoutMs);
    // Stops the workers. One made through MakeShared is kept alive by its
    // running workers, so its last owner never waits for an echo; one made
    // on its own joins its workers here.
    virtual ~PingService();
    PingService(const PingService&) = delete;
    PingService& operator=(const PingService&) = delete;

    // True with a result once the address was measured; otherwise queues it
    // when it is unknown and answers false.
    bool Query(PingResult& result, const NetAddress& address);
    // Tries up to n times to start a worker.
    void StartWorkers(int32_t n);
    // True when every known address has been taken and measured (and for none).
    bool AllMeasured();
    // A new round over every known address; old results stand until replaced.
    void Remeasure();
    void Stop();
    bool stopped() const { return stop_; }
    int32_t ReplyTimeoutMs() const { return replyTimeoutMs_; }
    int32_t LiveWorkers() const { return live_; }

    // Where the echoes go; the ICMP socket unless a test set its own.
    static void SetTransportFactory(EchoTransportFactory factory);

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
        if (Slot()) Slot()->Stop();
        Slot() = nullptr;
    }

private:
    struct Entry {
        NetAddress address;
        bool taken = false;
        bool measured = false;
        bool failed = false;
        int32_t roundTrip = -1;
    };
    struct WorkerSlot {
        bool inUse = false;  // under slotMutex_
        int32_t number = -1;
        std::thread thread;
    };

    static SharedRef<PingService>& Slot() {
        static SharedRef<PingService> slot;
        return slot;
    }

    void RunWorker(int32_t slot);
    int32_t MeasureAddress(const NetAddress& address);
    Entry* FindEntry(const NetAddress& address);  // under resultsMutex_
    Entry& InsertEntry(const NetAddress& address);

    const int32_t replyTimeoutMs_;
    std::mutex slotMutex_;
    WorkerSlot slots_[kSlots];
    std::atomic<int32_t> live_{0};
    std::atomic<int32_t> idle_{0};
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::mutex resultsMutex_;
    std::vector<Entry> results_;  // sorted by address
    std::mutex queueMutex_;
    std::deque<NetAddress> queue_;
    std::atomic<bool> stop_{false};
};

}  // namespace kel

// Ping workers and the ICMP echo. A worker takes queued addresses first, then
// entries of a new round in table order, and ends after 5 s of processor time
// without work; measurements run with no lock held.
#include "platform/socket/ping_service.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

class IcmpEchoTransport final : public EchoTransport {
public:
    ~IcmpEchoTransport() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Open() override {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        return fd_ >= 0;
    }
    bool Send(const uint8_t* bytes, size_t length, uint32_t addressNetworkOrder) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = addressNetworkOrder;
        return ::sendto(fd_, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(length);
    }
    int Wait(int32_t timeoutMs) override {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd_, &set);
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        int ready = ::select(fd_ + 1, &set, nullptr, nullptr, &limit);
        return ready > 0 ? 1 : ready == 0 ? 0 : -1;
    }
    int64_t Receive(uint8_t* buffer, size_t capacity) override {
        return ::recvfrom(fd_, buffer, capacity, 0, nullptr, nullptr);
    }

private:
    int fd_ = -1;
};

// Never destroyed: a worker may still be measuring while the process exits.
std::mutex& FactoryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

EchoTransportFactory& Factory() {
    static auto* factory = new EchoTransportFactory;
    return *factory;
}

std::unique_ptr<EchoTransport> MakeTransport() {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    return Factory() ? Factory()() : MakeIcmpEchoTransport();
}

std::atomic<uint32_t> g_echoSequence{0};

bool Less(const NetAddress& a, const NetAddress& b) { return a < b; }

}  // namespace

std::unique_ptr<EchoTransport> MakeIcmpEchoTransport() { return std::make_unique<IcmpEchoTransport>(); }

uint16_t NextEchoSequence() {
    uint32_t current = g_echoSequence.load();
    uint32_t next;
    do {
        next = current + 1 > 65535 ? 0 : current + 1;
    } while (!g_echoSequence.compare_exchange_weak(current, next));
    return static_cast<uint16_t>(current);
}

void BuildEchoRequest(uint8_t request[64], uint16_t identifier, uint16_t sequence) {
    std::memset(request, 0, 64);
    request[0] = 8;
    request[4] = static_cast<uint8_t>(identifier);
    request[5] = static_cast<uint8_t>(identifier >> 8);
    request[6] = static_cast<uint8_t>(sequence);
    request[7] = static_cast<uint8_t>(sequence >> 8);
    // RFC 1071 over the 64 bytes, in the byte order they travel.
    uint32_t sum = 0;
    for (int i = 0; i < 64; i += 2) sum += static_cast<uint32_t>(request[i] << 8 | request[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t checksum = static_cast<uint16_t>(~sum);
    request[2] = static_cast<uint8_t>(checksum >> 8);
    request[3] = static_cast<uint8_t>(checksum);
}

bool MatchesEchoReply(const uint8_t* datagram, size_t length, const uint8_t request[64]) {
    size_t offset = 0;
    // A raw delivery starts with an IPv4 header (version 4); a datagram ICMP
    // socket hands the ICMP message alone, whose first byte is its type.
    if (length >= 20 && (datagram[0] >> 4) == 4) offset = static_cast<size_t>(datagram[0] & 0x0F) * 4;
    if (length < offset + 8) return false;
    const uint8_t* icmp = datagram + offset;
    if (icmp[0] != 0 || icmp[1] != 0) return false;
    if (icmp[6] != request[6] || icmp[7] != request[7]) return false;
    // The identifier is not compared: the kernel puts its own there.
    size_t payload = length - offset - 8;
    if (payload != 56) return false;
    return std::memcmp(icmp + 8, request + 8, 56) == 0;
}

int32_t SendIcmpEcho(uint32_t addressNetworkOrder, int32_t timeoutMs, EchoTransport& transport) {
    if (!transport.Open()) return -1;
    uint8_t request[64];
    BuildEchoRequest(request, static_cast<uint16_t>(::getpid()), NextEchoSequence());
    auto sent = std::chrono::steady_clock::now();
    if (!transport.Send(request, sizeof request, addressNetworkOrder)) return -1;
    auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    uint8_t reply[192];
    for (;;) {
        int32_t left = static_cast<int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || transport.Wait(left) != 1) return -1;
        int64_t n = transport.Receive(reply, sizeof reply);
        if (n < 0) return -1;
        // Other echoes of this socket's port (a late reply, another sequence) are skipped.
        if (!MatchesEchoReply(reply, static_cast<size_t>(n), request)) continue;
        auto elapsed = std::chrono::steady_clock::now() - sent;
        return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000);
    }
}

void PingService::SetTransportFactory(EchoTransportFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factory() = std::move(factory);
}

PingService::PingService(int32_t replyTimeoutMs) : replyTimeoutMs_(replyTimeoutMs) {}

PingService::~PingService() {
    Stop();
    // Joined outside the slot mutex: an ending worker takes it to free its slot.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        for (WorkerSlot& slot : slots_)
            if (slot.thread.joinable() && slot.thread.get_id() != std::this_thread::get_id())
                threads.push_back(std::move(slot.thread));
    }
    for (std::thread& thread : threads) thread.join();
}

void PingService::Stop() {
    stop_ = true;
    std::lock_guard<std::mutex> lock(waitMutex_);
    wake_.notify_all();
}

PingService::Entry* PingService::FindEntry(const NetAddress& address) {
    auto it = std::lower_bound(results_.begin(), results_.end(), address,
                               [](const Entry& e, const NetAddress& a) { return Less(e.address, a); });
    return it != results_.end() && it->address == address ? &*it : nullptr;
}

PingService::Entry& PingService::InsertEntry(const NetAddress& address) {
    auto it = std::lower_bound(results_.begin(), results_.end(), address,
                               [](const Entry& e, const NetAddress& a) { return Less(e.address, a); });
    if (it != results_.end() && it->address == address) return *it;
    Entry entry;
    entry.address = address;
    return *results_.insert(it, entry);
}

bool PingService::Query(PingResult& result, const NetAddress& address) {
    if (stop_) return false;
    {
        std::lock_guard<std::mutex> lock(resultsMutex_);
        if (Entry* entry = FindEntry(address); entry && entry->measured) {
            result.address = address;
            result.roundTrip = entry->failed ? -1 : entry->roundTrip;
            result.failed = entry->failed;
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (const NetAddress& queued : queue_)
            if (queued == address) return false;
    }
    {
        std::lock_guard<std::mutex> lock(resultsMutex_);
        if (FindEntry(address)) return false;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(address);
    }
    if (idle_ <= 0) {
        StartWorkers(1);
    } else {
        std::lock_guard<std::mutex> lock(waitMutex_);
        wake_.notify_one();
    }
    return false;
}

void PingService::StartWorkers(int32_t n) {
    for (int32_t attempt = 0; attempt < n; ++attempt) {
        if (live_ > kSlots - 1 || idle_ != 0 || stop_) continue;
        std::lock_guard<std::mutex> lock(slotMutex_);
        for (int32_t i = 0; i < kSlots; ++i) {
            WorkerSlot& slot = slots_[i];
            if (slot.inUse) continue;
            // A worker that ended for lack of work left its thread to be joined here.
            if (slot.thread.joinable()) slot.thread.join();
            slot.inUse = true;
            slot.number = i;
            ++live_;
            ++idle_;  // a starting worker counts as idle until it runs
            // The worker's own reference keeps the service while it runs:
            // dropping the shared instance must not wait for an echo.
            SharedRef<PingService> self = SharedSelf();
            const bool owned = static_cast<bool>(self);
            slot.thread = std::thread([this, i, owned, self = std::move(self)]() mutable {
                --idle_;
                RunWorker(i);
                {
                    std::lock_guard<std::mutex> slotLock(slotMutex_);
                    slots_[i].inUse = false;
                    if (owned) slots_[i].thread.detach();
                    --live_;
                }
                self = nullptr;  // last: this may destroy the service
            });
            break;
        }
    }
}

bool PingService::AllMeasured() {
    std::lock_guard<std::mutex> lock(resultsMutex_);
    for (const Entry& entry : results_)
        if (!entry.taken || !entry.measured) return false;
    return true;
}

void PingService::Remeasure() {
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(resultsMutex_);
        for (Entry& entry : results_) entry.taken = false;
        count = static_cast<int32_t>(results_.size());
    }
    if (count > 0) StartWorkers(count);
}

int32_t PingService::MeasureAddress(const NetAddress& address) {
    if (address.kind != NetAddress::kIpv4) return -1;
    std::unique_ptr<EchoTransport> transport = MakeTransport();
    uint32_t network;
    std::memcpy(&network, address.bytes, 4);
    return SendIcmpEcho(network, replyTimeoutMs_, *transport);
}

void PingService::RunWorker(int32_t slot) {
    char name[16];
    std::snprintf(name, sizeof name, "Ping %d", slot);
    pthread_setname_np(pthread_self(), name);
    try {
        clock_t lastWork = std::clock();
        while (!stop_) {
            NetAddress address;
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                if (!queue_.empty()) {
                    address = queue_.front();
                    queue_.pop_front();
                    found = true;
                }
            }
            if (!found) {
                std::lock_guard<std::mutex> lock(resultsMutex_);
                for (Entry& entry : results_) {
                    if (entry.taken) continue;
                    entry.taken = true;
                    address = entry.address;
                    found = true;
                    break;
                }
            }
            if (!found) {
                if (std::clock() - lastWork > 5 * CLOCKS_PER_SEC) return;
                std::unique_lock<std::mutex> lock(waitMutex_);
                if (stop_) return;
                ++idle_;
                wake_.wait_for(lock, std::chrono::milliseconds(500));
                --idle_;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(resultsMutex_);
                Entry& entry = InsertEntry(address);
                entry.taken = true;
                entry.roundTrip = 0;
            }
            int32_t roundTrip = MeasureAddress(address);
            lastWork = std::clock();
            std::lock_guard<std::mutex> lock(resultsMutex_);
            Entry& entry = InsertEntry(address);
            entry.taken = true;
            entry.roundTrip = roundTrip;
            entry.measured = true;
            entry.failed = roundTrip == -1;
        }
    } catch (const KelException& e) {
        ReportCaughtFault("ping service", e);
    } catch (const std::exception& e) {
        ReportCaughtFault("ping service", e);
    }
}

}  // namespace kel

// Resolver workers: each takes the first untaken host in table order, resolves
// it with no lock held and files the answer. Idle workers sleep in 5-second
// rounds; they end when the resolver goes, a worker inside getaddrinfo (which
// cannot be interrupted) as soon as it returns.
#include "net/socket/host_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

std::atomic<HostResolver::LookUp> g_lookUp{nullptr};
std::atomic<int32_t> g_running{0};

}  // namespace

// Shared state sits behind a shared_ptr because the detached workers use it too and may still be
// running when this object is gone.
HostResolver::HostResolver() : shared_(std::make_shared<Shared>()) {}

HostResolver::~HostResolver() {
    {
        // The flag is set under the mutex because a worker tests it and starts waiting without
        // letting go of the lock in between. Set without the lock, the flag could slip into that
        // gap and the worker would miss the wake-up.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
}

void HostResolver::SetLookUp(LookUp lookUp) {
    g_lookUp = lookUp;
}

int32_t HostResolver::RunningWorkers() {
    return g_running;
}

HostAnswer HostResolver::Lookup(const std::string& host) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    HostAnswer answer;
    // A host still being resolved gives the same answer as one never requested, with done false.
    // The addresses are copied under the lock, so the caller's answer stays valid whatever the
    // workers file later.
    auto it = shared_->table.find(host);
    if (it != shared_->table.end() && it->second.done) {
        answer.done = true;
        answer.failed = it->second.failed;
        answer.addresses = it->second.addresses;
    }
    return answer;
}

size_t HostResolver::Entries() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->table.size();
}

void HostResolver::Request(const std::string& host) {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // A repeated request adds no entry and wakes nobody, but it still goes on to the worker check
    // below, so it can start a worker for hosts filed while the limits were reached.
    if (s.table.find(host) == s.table.end()) {
        s.table.emplace(host, HostEntry{});
        s.wake.notify_one();
    }
    // A host filed while no worker may start waits for a later Request.
    if (s.live > kSlots - 1 || s.idle != 0 || s.stop || g_running >= kMaxRunningWorkers) return;
    // live rises only when a new thread runs, so it can lag behind the slots handed out. With
    // eight slots busy and live still at 6, the check above passes, and this scan finds no free
    // slot and starts nothing.
    for (int32_t i = 0; i < kSlots; ++i) {
        if (s.slotBusy[i]) continue;
        s.slotBusy[i] = true;
        // The worker counts itself live once it runs; it frees its slot as it ends.
        ++g_running;
        // The thread holds its own copy of shared_, which keeps the table and mutex alive until
        // the worker returns.
        std::thread(RunWorker, shared_, i).detach();
        return;
    }
}

bool HostResolver::Resolve(const std::string& host, std::vector<NetAddress>& addresses) {
    addresses.clear();
    std::string name = host;
    std::string service;
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        if (host.size() >= 512) return false;
        name = host.substr(0, colon);
        service = host.substr(colon + 1);
        char* end = nullptr;
        // strtol leaves end at the first character it did not take, so "name:80x" fails on the x
        // and "name:70000" on the range. An empty service leaves end null, which is why it is
        // tested before end is read.
        long port = service.empty() ? 0 : std::strtol(service.c_str(), &end, 10);
        if (service.empty() || *end != '\0' || port < 1 || port > 65535) return false;
    }
    addrinfo hints{};
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG;
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps getaddrinfo from listing the same address once for each
    // type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        NetAddress address;
        if (a->ai_family == AF_INET) {
            address.kind = NetAddress::kIpv4;
            // The bytes are copied as they stand, in network order; the port is not carried over.
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        } else if (a->ai_family == AF_INET6) {
            address.kind = NetAddress::kIpv6;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return !addresses.empty();
}

void HostResolver::RunWorker(const std::shared_ptr<Shared>& shared, int32_t slot) {
    char name[16];
    // With a slot of 0 to 7 the name takes 15 characters and its terminator, exactly the 16 bytes
    // Linux allows for a thread name.
    std::snprintf(name, sizeof name, "Host Resolver %d", slot);
    pthread_setname_np(pthread_self(), name);
    Shared& s = *shared;
    ++s.live;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stop) {
        try {
            std::string host;
            for (auto& [text, entry] : s.table) {
                if (entry.taken) continue;
                // Marked before the lock is released, so no two workers resolve the same host.
                entry.taken = true;
                host = text;
                break;
            }
            if (host.empty()) {
                ++s.idle;
                // A request, the destructor, the timeout or a spurious wake-up all lead back to
                // the top, where stop and the table are looked at again.
                s.wake.wait_for(lock, std::chrono::seconds(5));
                --s.idle;
                continue;
            }
            lock.unlock();
            std::vector<NetAddress> addresses;
            // Read once, so that the null test and the call use the same pointer even if SetLookUp
            // runs in between.
            const LookUp lookUp = g_lookUp;
            const bool ok = lookUp ? lookUp(host, addresses) : Resolve(host, addresses);
            lock.lock();
            HostEntry& entry = s.table[host];
            entry.taken = true;
            entry.addresses = std::move(addresses);
            entry.done = true;
            entry.failed = !ok;
        } catch (const KelException& e) {
            // An exception can arrive with the lock held, from the table steps, or without it,
            // from the look-up. The report is made unlocked so that it does not hold up callers of
            // Lookup and Request.
            if (lock.owns_lock()) lock.unlock();
            ReportCaughtFault("host resolver", e);
            lock.lock();
        } catch (const std::exception& e) {
            if (lock.owns_lock()) lock.unlock();
            ReportCaughtFault("host resolver", e);
            lock.lock();
        }
    }
    // The slot is freed and live lowered under one lock, so a Request sees both changes or
    // neither.
    s.slotBusy[slot] = false;
    --s.live;
    lock.unlock();
    --g_running;
}

}  // namespace kel

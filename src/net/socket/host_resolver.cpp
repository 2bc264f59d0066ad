// Resolver workers: each takes the first untaken host in table order, resolves
// it with no lock held and files the answer. Idle workers sleep in 5-second
// rounds; they end only when the resolver goes.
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

#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {

HostResolver::~HostResolver() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
    }
    wake_.notify_all();
    std::lock_guard<std::mutex> lock(startMutex_);
    for (Slot& slot : slots_)
        if (slot.thread.joinable()) slot.thread.join();
}

HostAnswer HostResolver::Lookup(const std::string& host) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    HostAnswer answer;
    auto it = table_.find(host);
    if (it != table_.end() && it->second.done) {
        answer.done = true;
        answer.failed = it->second.failed;
        answer.addresses = it->second.addresses;
    }
    return answer;
}

size_t HostResolver::Entries() {
    std::lock_guard<std::mutex> lock(tableMutex_);
    return table_.size();
}

void HostResolver::Request(const std::string& host) {
    bool filed = false;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        if (table_.find(host) == table_.end()) {
            table_.emplace(host, HostEntry{});
            filed = true;
        }
    }
    if (filed) {
        std::lock_guard<std::mutex> lock(waitMutex_);
        wake_.notify_one();
    }
    if (live_ > kSlots - 1 || idle_ != 0 || stop_) return;
    std::lock_guard<std::mutex> lock(startMutex_);
    for (int32_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (slot.inUse) continue;
        slot.inUse = true;
        slot.number = i;
        // The worker counts itself live once it runs.
        slot.thread = std::thread([this, i] { RunWorker(i); });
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
        long port = service.empty() ? 0 : std::strtol(service.c_str(), &end, 10);
        if (service.empty() || *end != '\0' || port < 1 || port > 65535) return false;
    }
    addrinfo hints{};
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        NetAddress address;
        if (a->ai_family == AF_INET) {
            address.kind = NetAddress::kIpv4;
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

void HostResolver::RunWorker(int32_t slot) {
    char name[16];
    std::snprintf(name, sizeof name, "Host Resolver %d", slot);
    pthread_setname_np(pthread_self(), name);
    ++live_;
    while (!stop_) {
        try {
            std::string host;
            {
                std::lock_guard<std::mutex> lock(tableMutex_);
                for (auto& [text, entry] : table_) {
                    if (entry.taken) continue;
                    entry.taken = true;
                    host = text;
                    break;
                }
            }
            if (host.empty()) {
                std::unique_lock<std::mutex> lock(waitMutex_);
                ++idle_;
                wake_.wait_for(lock, std::chrono::seconds(5));
                --idle_;
                continue;
            }
            std::vector<NetAddress> addresses;
            bool ok = Resolve(host, addresses);
            std::lock_guard<std::mutex> lock(tableMutex_);
            HostEntry& entry = table_[host];
            entry.taken = true;
            entry.addresses = std::move(addresses);
            entry.done = true;
            entry.failed = !ok;
        } catch (const KelException& e) {
            ReportCaughtFault("host resolver", e);
        } catch (const std::exception& e) {
            ReportCaughtFault("host resolver", e);
        }
    }
    --live_;
}

}  // namespace kel

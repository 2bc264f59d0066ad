// The HTTP form of the update protocol: each request is a GET of
// "<base>/ms?m=0&a=..&g=..&c=..&v=.." run by the web request executor, and
// its body reaches the same callbacks as a TCP response, container then
// trailer. Worker thread only; the transfers themselves run on the pool.
#pragma once

#include <cstdint>
#include <functional>

#include "cache/worker/container.h"
#include "cache/worker/kx9_tcp_requester.h"
#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {

class HttpRequest;

// (archive, group, urgent)
using Kx9FailureCallback = std::function<void(uint32_t, uint32_t, bool)>;

struct Kx9HttpEntry {
    Kx9HttpEntry() = default;
    Kx9HttpEntry(const Kx9HttpEntry&) = delete;
    Kx9HttpEntry& operator=(const Kx9HttpEntry&) = delete;
    // A transfer still running is told to stop; it holds its own record.
    ~Kx9HttpEntry();

    uint32_t archive = 0;
    uint32_t group = 0;
    int32_t crc = 0;
    int32_t version = 0;
    uint8_t urgent = 0;
    int32_t trailerLength = 0;
    ByteBuffer body;
    uint8_t priority = 0;
    Kx9ResponseCallback onData;
    Kx9FailureCallback onFailure;
    SharedRef<HttpRequest> request;
    SharedRef<ByteBuffer> response;
    uint8_t done = 0;
    uint8_t failed = 0;
};

class Kx9HttpRequester {
public:
    static constexpr size_t kMaxOutstanding = 20;

    explicit Kx9HttpRequester(const char* baseUrl);
    ~Kx9HttpRequester();
    Kx9HttpRequester(const Kx9HttpRequester&) = delete;
    Kx9HttpRequester& operator=(const Kx9HttpRequester&) = delete;

    // False when 20 requests are already pending or running.
    bool Request(uint32_t archive, uint32_t group, int32_t crc, int32_t version, int32_t trailerLength,
                 bool urgent, const Kx9ResponseCallback& onData, const Kx9FailureCallback& onFailure,
                 ByteBuffer&& body, uint8_t priority);
    // Collects finished transfers, then starts the pending ones.
    void Step();
    // Formats the URL and starts the entry's transfer.
    void BuildUrl(Kx9HttpEntry& entry);

    // Hands every entry that has not finished to `other`, to be started there
    // again; what runs here is stopped. Nothing is called.
    void MoveEntriesTo(Kx9HttpRequester& other);

    size_t Outstanding() const;
    const String& BaseUrl() const { return baseUrl_; }

    // The longest body a transfer may bring: a container at its bound.
    uint64_t maxBodyBytes = kMaxContainerBytes;

private:
    struct Pending {
        int32_t key;
        Kx9HttpEntry* entry;
    };

    String baseUrl_;
    Vector<Pending> pending_;
    Vector<Kx9HttpEntry*> slots_;
};

}  // namespace kel

// One web exchange: the main thread fills and starts the record, one thread-pool
// worker runs the whole transfer with libcurl's easy interface, and the main
// thread polls `state` on later ticks. There are no completion callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "core/text/inline_string.h"
#include "core/text/string.h"

namespace kel {

enum HttpRequestState : uint32_t {
    kHttpNew = 0,
    kHttpDone = 1,
    kHttpFailed = 2,
    kHttpRunning = 3,
};

// The received body's storage: `size` bytes of room, of which the request's
// responseLength are filled. A chunk that does not fit moves the bytes into a
// new one of twice the room (at most the request's limit).
struct HttpBody {
    explicit HttpBody(uint64_t n);
    ~HttpBody();
    HttpBody(const HttpBody&) = delete;
    HttpBody& operator=(const HttpBody&) = delete;
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

// Threads: the main thread creates, fills, starts, polls and reads; the worker
// writes every result field before it stores 1 or 2 in `state` (release), and
// the main thread reads results only after it saw 1 or 2 (acquire). The task
// holds a strong handle, so dropping the owner's handle mid-transfer is safe.
class HttpRequest : public SharedFromThis<HttpRequest> {
public:
    // A new record in state 0.
    static SharedRef<HttpRequest> Create();
    HttpRequest() = default;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Appends the line "name: value"; lines are sent in the order added.
    void AddHeader(const char* name, const char* value);
    // Copies url and body and queues the transfer on the thread pool. An empty
    // body makes a GET, any other a POST. Only for a request in state 0.
    void Start(const char* url, const char* body);
    // Builds the body from (name, value) pairs, each as "&name=value", and
    // starts the request when it is new.
    void PostForm(const char* url, const std::pair<const char*, const char*>* fields, size_t count);
    // A running transfer stops at its next progress callback and fails.
    void Cancel() { abortFlag.store(1, std::memory_order_relaxed); }

    uint32_t State() const { return state.load(std::memory_order_acquire); }
    // The transfer, on a pool worker; public for the pool task and tests.
    void Execute();
    // libcurl's progress and data callbacks.
    int OnProgress(uint64_t received, uint64_t expected);
    size_t OnData(const char* bytes, size_t n);

    std::atomic<uint32_t> state{kHttpNew};
    String url;
    String proxyUser;  // empty: no proxy at all, not even from the environment
    String proxyPassword;
    Vector<String> headers;
    SharedRef<HttpBody> response;
    uint64_t responseLength = 0;
    int32_t zeroTailBytes = 0;
    // A body longer than this fails the request, whether declared or counted
    // as it arrives; 0: no limit.
    uint64_t maxResponseBytes = 0;
    // False: a 3xx answer ends the request as failed instead of being
    // followed, for requests that carry secrets a redirect must not take
    // elsewhere. True follows redirects, to http or https only.
    bool followRedirects = true;
    String contentType;
    InlineString<256> errorText;
    uint64_t receivedBytes = 0;
    uint64_t expectedBytes = 0;
    int32_t stallTimeoutSeconds = 0;
    int32_t timeoutSeconds = 10;
    int64_t lastProgressClock = 0;
    std::atomic<uint8_t> abortFlag{0};
    int32_t responseCode = 0;
    int32_t transferResult = 0;
    String body;

private:
    bool bodyTooLong_ = false;  // worker only, for the error text
};

// Appends "&name=value" unchanged: the form bodies of the web flows are built
// from values that need no escaping.
String& AppendFormField(String& text, const char* name, const char* value);
String& AppendFormat(String& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// `text` followed by `suffix`, as a new string (base address + path).
String StringConcat(const String& text, const char* suffix);

}  // namespace kel

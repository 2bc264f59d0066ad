// HTTP requests on libcurl's easy interface, run on the thread pool.
#include "platform/http/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>

#include "core/memory/memory_manager.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_pool.h"

namespace kel {

namespace {

// libcurl's global set-up, once per process, before the first handle.
void EnsureCurl() {
    // A function-local static runs its initialiser once even when several pool workers arrive
    // together; the late ones wait until the first has finished.
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

// libcurl hands back the pointer set as XFERINFODATA. A non-zero result makes it abort the
// transfer, which is how OnProgress stops one.
int ProgressInteger(void* data, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
    return static_cast<HttpRequest*>(data)->OnProgress(static_cast<uint64_t>(dlNow), static_cast<uint64_t>(dlTotal));
}

int ProgressFloat(void* data, double dlTotal, double dlNow, double, double) {
    return static_cast<HttpRequest*>(data)->OnProgress(static_cast<uint64_t>(dlNow), static_cast<uint64_t>(dlTotal));
}

// The chunk length is `size * count`; a result that differs from it makes libcurl fail the
// transfer.
size_t WriteData(char* bytes, size_t size, size_t count, void* data) {
    return static_cast<HttpRequest*>(data)->OnData(bytes, size * count);
}

// A body's first room; most replies of the web flows fit in it.
constexpr uint64_t kFirstBodyRoom = 16384;

}  // namespace

// An empty body still allocates one byte, while `size` stays 0. The zero fill matters: Execute
// relies on it for the zero tail.
HttpBody::HttpBody(uint64_t n) : bytes(static_cast<uint8_t*>(MemAlloc(n ? n : 1))), size(n) {
    std::memset(bytes, 0, n ? n : 1);
}

HttpBody::~HttpBody() { MemFree(bytes); }

SharedRef<HttpRequest> HttpRequest::Create() { return MakeShared<HttpRequest>(); }

void HttpRequest::AddHeader(const char* name, const char* value) {
    String line;
    line.AppendFormat("%s: %s", name, value);
    headers.PushBack(std::move(line));
}

// "Running" is stored before the task is queued. Stored afterwards, it could overwrite the 1 or 2
// of a worker that had already finished, and the poller would wait for ever.
void HttpRequest::Start(const char* newUrl, const char* newBody) {
    state.store(kHttpRunning, std::memory_order_release);
    url.AssignCString(newUrl ? newUrl : "");
    body.AssignCString(newBody ? newBody : "");
    SharedRef<HttpRequest> self = SharedSelf();
    if (!self) {
        // Not made by Create: nothing could keep it alive for the worker.
        state.store(kHttpFailed, std::memory_order_release);
        return;
    }
    std::future<void> done = ThreadPool::Instance().Submit([self] { self->Execute(); }, "");
    // A pool that is stopping drops the task at once; the request must not
    // stay "running" for ever, so it fails.
    if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // A ready future means either a task that has already run or one that was dropped. Only
        // get() tells them apart, as a dropped task's broken promise throws std::future_error.
        try {
            done.get();
        } catch (const std::future_error&) {
            if (State() == kHttpRunning) state.store(kHttpFailed, std::memory_order_release);
        }
    }
}

// Two fields give "&a=1&b=2", with the leading ampersand kept. No fields give an empty body, so
// Start sends a GET. A request that isn't new keeps its url, body and state.
void HttpRequest::PostForm(const char* newUrl, const std::pair<const char*, const char*>* fields, size_t count) {
    String form;
    for (size_t i = 0; i < count; ++i) AppendFormField(form, fields[i].first, fields[i].second);
    if (State() == kHttpNew) Start(newUrl, form.CStr());
}

void HttpRequest::Execute() {
    responseCode = 0;
    transferResult = 0;
    EnsureCurl();
    CURL* curl = url.IsEmpty() ? nullptr : curl_easy_init();
    if (curl == nullptr) {
        state.store(kHttpFailed, std::memory_order_release);
        return;
    }
    // Cleared first, because libcurl may fail without writing a message. The buffer has to outlive
    // the transfer, as the handle keeps its address.
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.CStr());
    // libcurl doesn't copy POSTFIELDS, so `body` must stay unchanged until the transfer ends. No
    // size is given, so the length is taken up to the first zero byte.
    if (!body.IsEmpty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.CStr());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Progress reporting is off by default; without this line neither Cancel nor the stall check
    // would take effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProgressInteger);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // When both callbacks are set, libcurl calls the integer one and leaves this one alone.
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, &ProgressFloat);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, this);
#pragma GCC diagnostic pop
    // Keeps libcurl from using signals for its timeouts, which would be unsafe on a pool thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    // Never to a file, a mail server or any other scheme a Location may name.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Covers the whole exchange, connecting included; 0 means no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    // Refuses a declared length at the headers; OnData counts the rest.
    bodyTooLong_ = false;
    if (maxResponseBytes != 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponseBytes));
    String userPassword;
    if (proxyUser.IsEmpty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    } else {
        userPassword.AppendFormat("%s:%s", proxyUser.CStr(), proxyPassword.CStr());
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, userPassword.CStr());
    }
    curl_slist* list = nullptr;
    for (const String& line : headers) list = curl_slist_append(list, line.CStr());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    lastProgressClock = static_cast<int64_t>(std::clock());
    transferResult = static_cast<int32_t>(curl_easy_perform(curl));
    uint32_t outcome = kHttpFailed;
    if (transferResult != CURLE_OK) {
        char limitText[96];
        if (bodyTooLong_ || transferResult == CURLE_FILESIZE_EXCEEDED) {
            std::snprintf(limitText, sizeof limitText, "the response body passes the limit of %llu bytes",
                          static_cast<unsigned long long>(maxResponseBytes));
        }
        // The limit text goes first because a refusal in OnData reaches libcurl as a plain write
        // error, whose message would hide the cause.
        const char* message = bodyTooLong_ || transferResult == CURLE_FILESIZE_EXCEEDED ? limitText
                              : errorBuffer[0] != '\0'                                ? errorBuffer
                                                                                      : "Error";
        errorText.AssignRange(message, message + std::strlen(message));
    } else {
        long code = 0;
        char* type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
            responseCode = static_cast<int32_t>(code);
            // The outcome stays failed for such an answer; the text only explains it. Other codes
            // outside 200 to 299, such as 404, also fail, but leave errorText as it was and keep
            // the received body.
            if (!followRedirects && code >= 300 && code <= 399) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "the server redirected the request (status %ld), which is not followed", code);
                errorText.AssignRange(text, text + std::strlen(text));
            }
            // The type string belongs to the curl handle, so it is copied before the cleanup
            // below. It is null when the server sent no Content-Type; the request still succeeds,
            // but without a zero tail.
            if (code >= 200 && code <= 299 && curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK) {
                if (type != nullptr) {
                    contentType.AssignCString(type);
                    // With 100 bytes received and a tail of 4, the new body holds 104, the last
                    // four zero from HttpBody's constructor. The tail is added after the limit
                    // checks, so it may take responseLength past maxResponseBytes.
                    if (zeroTailBytes > 0 && response) {
                        SharedRef<HttpBody> longer = MakeShared<HttpBody>(responseLength + zeroTailBytes);
                        std::memcpy(longer->bytes, response->bytes, responseLength);
                        response = longer;
                        responseLength += static_cast<uint64_t>(zeroTailBytes);
                    }
                }
                outcome = kHttpDone;
            }
        }
    }
    // The handle refers to the header list without copying it, so the list is freed only after the
    // handle.
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);
    // Must stay the last write: once the main thread sees this value, it may read every result.
    state.store(outcome, std::memory_order_release);
}

int HttpRequest::OnProgress(uint64_t received, uint64_t expected) {
    int result = abortFlag.load(std::memory_order_relaxed);
    const int64_t now = static_cast<int64_t>(std::clock());
    // Only a growing count moves the stall mark. With a stall timeout of 30 and a mark of 5000000,
    // the abort comes once the clock passes 35000000; a timeout of 0 turns the check off.
    if (received > receivedBytes) {
        lastProgressClock = now;
    } else if (stallTimeoutSeconds != 0 &&
               static_cast<int64_t>(stallTimeoutSeconds) * 1000000 + lastProgressClock < now) {
        abortFlag.store(1, std::memory_order_relaxed);
        result = 1;
    }
    receivedBytes = received;
    expectedBytes = expected;
    return result;
}

// Subtracting instead of adding avoids overflow. With a limit of 100 and 90 bytes held, a chunk of
// 10 fits exactly and one of 11 is refused.
size_t HttpRequest::OnData(const char* bytes, size_t n) {
    // Taking fewer bytes than offered makes libcurl end the transfer.
    if (maxResponseBytes != 0 && (responseLength > maxResponseBytes || n > maxResponseBytes - responseLength)) {
        bodyTooLong_ = true;
        return 0;
    }
    const uint64_t need = responseLength + n;
    if (!response || response->size < need) {
        // Doubling keeps a long body's copies in proportion to its size; the
        // limit, when there is one, is the most a body can need.
        uint64_t room = std::max<uint64_t>(need, response ? response->size * 2 : kFirstBodyRoom);
        // A full 16384-byte body would grow to 32768, but a limit of 20000 cuts that to 20000. The
        // outer max keeps room for this chunk.
        if (maxResponseBytes != 0) room = std::max(need, std::min(room, maxResponseBytes));
        SharedRef<HttpBody> grown = MakeShared<HttpBody>(room);
        if (responseLength != 0) std::memcpy(grown->bytes, response->bytes, responseLength);
        response = grown;
    }
    if (n != 0) std::memcpy(response->bytes + responseLength, bytes, n);
    responseLength = need;
    return n;
}

// The value goes in verbatim, so an ampersand or percent sign inside it would change how the form
// is parsed.
String& AppendFormField(String& text, const char* name, const char* value) {
    return text.AppendFormat("&%s=%s", name, value);
}

String& AppendFormat(String& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    text.AppendFormatV(format, args);
    va_end(args);
    return text;
}

String StringConcat(const String& text, const char* suffix) {
    String joined = String::FromRange(text.Begin(), text.End());
    joined.AppendCString(suffix);
    return joined;
}

}  // namespace kel

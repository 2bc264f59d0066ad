// Error report uploads: the report key, the record and its form body, and the
// bounded wait for running uploads when the uploader goes.
#include "platform/error_report_uploader.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <cassert>
#include <chrono>
#include <cstring>
#include <ctime>

#include "core/text/base64.h"
#include "core/text/text_conversion.h"
#include "platform/http/http_request.h"

namespace kel {

namespace {

// The Windows-1252 bytes of a UTF-8 text, without a terminator.
Vector<uint8_t> ToCp1252(const char* text) {
    Vector<uint8_t> out;
    size_t length = std::strlen(text);
    size_t position = 0;
    // The decoder moves position forward itself, which is what ends this loop. A zero code point
    // adds no byte.
    while (position < length) {
        uint32_t codePoint = DecodeUtf8CodePoint(text, position, length);
        if (codePoint == 0) continue;
        out.PushBack(Cp1252FromCodePoint(codePoint));
    }
    return out;
}

bool IsHttps(const String& url) {
    return std::strncmp(url.CStr(), "https://", 8) == 0;
}

uint64_t SecondsNow() {
    return static_cast<uint64_t>(std::time(nullptr));
}

}  // namespace

// Escapes are taken from Windows-1252 bytes, not UTF-8: "é" is the single byte 0xE9 and becomes
// "%E9", where UTF-8 would give "%C3%A9". A space becomes "+", as form encoding wants, so a
// literal plus sign has to be escaped as "%2B".
void UrlFormEncode(String& out, const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (uint8_t byte : ToCp1252(text)) {
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                     (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (plain) {
            out.PushBack(static_cast<char>(byte));
        } else if (byte == ' ') {
            out.PushBack('+');
        } else {
            out.PushBack('%');
            out.PushBack(kHex[byte >> 4]);
            out.PushBack(kHex[byte & 15]);
        }
    }
}

// Upload reads the time and starts requests through these two members, so replacing either one
// changes it without touching the rest of the path.
ErrorReportUploader::ErrorReportUploader(ReportContext& context, int waitLimitMs)
    : clock(SecondsNow),
      startRequest([](HttpRequest& request, const char* url, const char* body) { request.Start(url, body); }),
      context_(context),
      waitLimitMs_(waitLimitMs) {}

ErrorReportUploader::~ErrorReportUploader() {
    // Bounded: a report service that never answers must not hold up the exit.
    if (!WaitForUploads(waitLimitMs_)) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const WeakRef<HttpRequest>& entry : pending_)
            if (SharedRef<HttpRequest> request = entry.Lock()) request->Cancel();
    }
}

bool ErrorReportUploader::WaitForUploads(int limitMs) {
    // The steady clock keeps the limit right when the system time is changed. The state is checked
    // before the deadline, so a limit of 0 still makes one full check.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        bool running = false;
        {
            // Held for the scan only and released before the sleep, so other threads can add or
            // drop entries while this one waits.
            std::lock_guard<std::mutex> lock(mutex_);
            for (const WeakRef<HttpRequest>& entry : pending_) {
                SharedRef<HttpRequest> request = entry.Lock();
                if (request && request->State() == kHttpRunning) running = true;
            }
        }
        if (!running) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(1000);
    }
}

// Starts from the CRC of the text, then for each frame rotates the key right by 8 bits and XORs in
// the low 32 bits of the address. The rotation makes frame order count. With key 0x11223344 and
// frame 0x1000, the rotation gives 0x44112233 and the XOR 0x44113233. Without a trace the key is
// the CRC alone.
uint32_t ErrorReportUploader::ReportKey(const char* text, const BacktraceRecord* trace) {
    uint32_t key = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(std::strlen(text))));
    if (trace != nullptr && trace->count >= 1) {
        int count = trace->count > BacktraceRecord::kMaxFrames ? BacktraceRecord::kMaxFrames : trace->count;
        for (int i = 0; i < count; ++i) {
            key = (key >> 8) | (key << 24);
            key ^= static_cast<uint32_t>(trace->frames[i]);
        }
    }
    return key;
}

uint64_t ErrorReportUploader::MainAnchor() {
    // Load addresses can differ between runs, but the distance from main to code in the same
    // module does not, so the anchor gives the frames a fixed reference. dlsym finds main only if
    // the program exports it; otherwise the anchor is 0.
    return reinterpret_cast<uint64_t>(dlsym(RTLD_DEFAULT, "main"));
}

// Layout: text, a zero byte, 16-bit frame count, the frame block if there are frames, 16-bit state
// length, state bytes. stateLength must fit in 16 bits and not exceed what stateBlock holds;
// Upload clamps it beforehand.
ByteBuffer ErrorReportUploader::BuildRecord(const char* text, const BacktraceRecord* trace, uint64_t anchor,
                                            const ByteBuffer& stateBlock, uint64_t stateLength) {
    Vector<uint8_t> message = ToCp1252(text);
    int frames = 0;
    if (trace != nullptr && trace->count >= 1)
        frames = trace->count > BacktraceRecord::kMaxFrames ? BacktraceRecord::kMaxFrames : trace->count;
    // Has to match the writes below. A 5-byte message with 2 frames and 10 state bytes takes
    // 5+1+2+2+10 = 20, plus 1+8+16+1 = 26 for the frame block, 46 in all.
    uint64_t size = message.Size() + 1 + 2 + 2 + stateLength;
    if (frames > 0) size += 1 + 8 + 8 * static_cast<uint64_t>(frames) + 1;
    ByteBuffer record(size);
    record.WriteBytes(message.Data(), message.Size());
    record.WriteU8(0);
    record.WriteU16(static_cast<uint16_t>(frames));
    if (frames > 0) {
        record.WriteU8(8);
        record.WriteU64(anchor);
        for (int i = 0; i < frames; ++i) record.WriteU64(trace->frames[i]);
        record.WriteU8(0);
    }
    record.WriteU16(static_cast<uint16_t>(stateLength));
    if (stateLength > 0) record.WriteBytes(stateBlock.Data(), stateLength);
    return record;
}

void ErrorReportUploader::Upload(const char* text, const BacktraceRecord* trace, bool includeTrace) {
    assert(text != nullptr);
    // Reports from several threads go one at a time, so one error met on two
    // threads at once is still sent once.
    std::lock_guard<std::mutex> serial(uploadMutex_);
    // The key covers the trace even when includeTrace is false, so the same text from two call
    // paths still counts as two errors.
    uint32_t key = ReportKey(text, trace);
    bool fresh;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The insert tests and records in one step. The key stays recorded whatever follows, so a
        // report dropped below for want of a base address is not sent when it occurs again.
        fresh = sentKeys_.insert(key).second;
    }
    if (!fresh) {
        DropFinished();
        return;
    }
    String base = context_.ReportBaseUrl();
    if (base.Length() == 0) return;
    // The access token never travels in the clear.
    bool secure = IsHttps(base);
    String token;
    // On a plain http base the token stays empty; the clientToken parameter is still present, with
    // no value. The same flag is passed on to WriteStateRecord.
    if (secure) token = context_.ClientToken();
    String encodedToken, encodedPlatform, encodedUser;
    UrlFormEncode(encodedToken, token.CStr());
    UrlFormEncode(encodedPlatform, context_.PlatformText().CStr());
    UrlFormEncode(encodedUser, context_.UserText().CStr());
    String address;
    // The clock counts seconds and the timestamp is sent in milliseconds: 1700000000 becomes
    // 1700000000000.
    address.AppendFormat("%s/myrclienterror.ws?clientToken=%s&timeStamp=%llu&c=%d&cs=%d&myr=%s&u=%s",
                         base.CStr(), encodedToken.CStr(), static_cast<unsigned long long>(clock() * 1000),
                         static_cast<int>(kBuild), static_cast<int>(kSubBuild), encodedPlatform.CStr(),
                         encodedUser.CStr());

    ByteBuffer state;
    context_.WriteStateRecord(state, secure);
    // The record's length field has 16 bits, so a longer state is cut to its first 65535 bytes:
    // 70000 would otherwise be written as 4464.
    uint64_t stateLength = state.Position() > 0xFFFF ? 0xFFFF : state.Position();
    ByteBuffer record = BuildRecord(text, includeTrace ? trace : nullptr, MainAnchor(), state, stateLength);
    String body = String::FromCString("data=");
    Base64Encode(body, record.Data(), record.Position(), Base64::DecodeTable().variant);

    SharedRef<HttpRequest> request = HttpRequest::Create();
    startRequest(*request, address.CStr(), body.CStr());
    // Must come before the lock below: DropFinished takes mutex_ itself, and a std::mutex cannot
    // be locked twice by one thread.
    DropFinished();
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a weak reference is kept, so this list never prolongs a request's life; the entry
    // expires when the last strong reference goes.
    pending_.PushBack(WeakRef<HttpRequest>(request));
}

void ErrorReportUploader::DropFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < pending_.Size();) {
        if (pending_[i].Expired())
            pending_.Erase(pending_.begin() + i);
        else
            ++i;
    }
}

// May include requests that have already gone, since expired entries stay until the next
// DropFinished.
size_t ErrorReportUploader::PendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.Size();
}

// Frame targets are released first and the fatal error goes out last, after Upload has started the
// request. Each hook may be empty and the uploader null; that step is then skipped.
void UploadingErrorReporter::ReportException(const KelException& e) {
    if (releaseFrameTargets) releaseFrameTargets();
    if (uploader != nullptr) uploader->Upload(e.Message(), &e.Trace(), true);
    if (sendFatalError) sendFatalError(1);
}

void UploadingErrorReporter::ReportStdException(const std::exception& e) {
    if (releaseFrameTargets) releaseFrameTargets();
    // A standard exception carries no trace, so the record has a frame count of 0 and the key
    // rests on the text alone: equal what() texts from different places are sent once.
    if (uploader != nullptr) uploader->Upload(e.what(), nullptr, true);
    if (sendFatalError) sendFatalError(0);
}

}  // namespace kel

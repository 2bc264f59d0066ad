// Error reports: the uploader that sends each distinct fatal error once to the
// game's error web service, the context it asks for addresses and identity
// texts, and the reporter that uploads and tells the launcher.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"
#include "core/diag/backtrace.h"
#include "core/diag/error_reporter.h"

namespace kel {

class HttpRequest;

// Implemented by the application. Called on the reporting thread, so every
// operation must be safe from any thread that has a guard.
class ReportContext {
public:
    virtual ~ReportContext() = default;
    // Base address of the error service; empty: nothing is uploaded.
    virtual String ReportBaseUrl() = 0;
    // The access token (launcher parameter 6).
    virtual String ClientToken() = 0;
    // The platform name of the system information record.
    virtual String PlatformText() = 0;
    // The login session's text, empty without one.
    virtual String UserText() = 0;
    virtual int32_t Environment() = 0;
    // Replaces `buffer` by a new one and writes the state block; its position
    // is the block's length. The token is written only when `withToken`.
    virtual void WriteStateRecord(ByteBuffer& buffer, bool withToken) = 0;
};

// Appends the form encoding of a UTF-8 text: letters, digits and "*-._" as
// they are, a blank as "+", anything else as "%XX" of its Windows-1252 byte.
void UrlFormEncode(String& out, const char* text);

// Threads: Upload, DropFinished and PendingCount may be called from any
// thread; one mutex covers the sent keys and the pending list. The requests
// run on the thread pool and are only watched through weak handles.
class ErrorReportUploader {
public:
    static constexpr uint32_t kBuild = 910;
    static constexpr uint32_t kSubBuild = 1;
    // How long the destructor waits for running uploads before it cancels them.
    static constexpr int kDefaultWaitMs = 5000;

    explicit ErrorReportUploader(ReportContext& context, int waitLimitMs = kDefaultWaitMs);
    ErrorReportUploader(const ErrorReportUploader&) = delete;
    ErrorReportUploader& operator=(const ErrorReportUploader&) = delete;
    ~ErrorReportUploader();

    // Uploads `text` (UTF-8) once per distinct text and trace in the life of
    // this uploader. `trace` may be null.
    void Upload(const char* text, const BacktraceRecord* trace, bool includeTrace);
    // Forgets the requests that no longer exist.
    void DropFinished();
    size_t PendingCount();
    // Waits up to `limitMs` for the running uploads; false when some still run.
    bool WaitForUploads(int limitMs);

    // CRC-32 of the text, then per address: rotate right 8, xor the low word.
    static uint32_t ReportKey(const char* text, const BacktraceRecord* trace);
    // The report record: message, frames with anchor, state block.
    static ByteBuffer BuildRecord(const char* text, const BacktraceRecord* trace, uint64_t anchor,
                                  const ByteBuffer& stateBlock, uint64_t stateLength);
    // The run-time address of the program's main, 0 when it is not exported.
    static uint64_t MainAnchor();

    // Seconds since 1970; replaceable so tests can fix the time stamp.
    std::function<uint64_t()> clock;
    // Starts a made request; replaceable so tests can see the address and body.
    std::function<void(HttpRequest& request, const char* url, const char* body)> startRequest;

private:
    ReportContext& context_;
    const int waitLimitMs_;
    std::mutex uploadMutex_;  // held for a whole Upload
    std::mutex mutex_;        // the sent keys and the pending list
    std::set<uint32_t> sentKeys_;
    Vector<WeakRef<HttpRequest>> pending_;
};

// The application's reporter: releases the frame's render targets, uploads,
// and tells the launcher. The hooks are set on the main thread before any
// worker starts; each is optional.
class UploadingErrorReporter final : public ErrorReporter {
public:
    void ReportException(const KelException& e) override;
    void ReportStdException(const std::exception& e) override;

    ErrorReportUploader* uploader = nullptr;
    std::function<void()> releaseFrameTargets;
    // The fatal-error message's byte: 1 for a KelException, else 0.
    std::function<void(uint8_t)> sendFatalError;
};

}  // namespace kel

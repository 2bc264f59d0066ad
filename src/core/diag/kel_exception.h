// The program's exception type: a message of at most 2,047 characters and the
// return addresses of the stack that raised it. what() appends the symbolised
// call stack the first time it is asked, so throwing stays cheap.
#pragma once

#include <exception>

#include "core/diag/backtrace.h"

namespace kel {

class KelException : public std::exception {
public:
    static constexpr int kMessageBufferSize = 2048;

    // The message is `text` formatted through `fmt` (the callers pass "%s");
    // when that gives nothing the message is "%s". The file and line are not
    // kept: the trace says where. The trace starts at the caller's caller, the
    // function that asked for the error.
    KelException(const char* file, int line, const char* fmt, const char* text);
    // Same message rule; the trace is a copy of `record` (crash guards).
    static KelException KelExceptionWithTrace(const BacktraceRecord& record, const char* fmt,
                                              const char* text);

    KelException(const KelException& other);
    KelException& operator=(const KelException& other);
    ~KelException() override;

    // The message alone when there is no trace; otherwise the message, a line
    // feed and the call stack, built once and kept. One thread at a time.
    const char* what() const noexcept override;

    const char* Message() const { return message_ != nullptr ? message_ : ""; }
    const BacktraceRecord& Trace() const { return trace_; }

private:
    struct WithTraceTag {};
    KelException(WithTraceTag, const BacktraceRecord& record, const char* fmt, const char* text);
    void SetMessage(const char* fmt, const char* text);

    char* message_ = nullptr;
    mutable char* cachedText_ = nullptr;
    BacktraceRecord trace_;
};

// Formats the text printf-style and throws a KelException from the caller's
// frame. Kept out of line so the trace starts at the function that raised.
[[noreturn]] void ThrowKelException(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4), noinline));

}  // namespace kel

#define KEL_THROW(...) ::kel::ThrowKelException(__FILE__, __LINE__, __VA_ARGS__)

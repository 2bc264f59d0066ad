// The exception type's message rule, trace capture and the lazily built text
// that what() returns.
#include "core/diag/kel_exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory/memory_manager.h"

namespace kel {

namespace {

char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

KelException::KelException(const char* /*file*/, int /*line*/, const char* fmt, const char* text) {
    SetMessage(fmt, text);
    // Leaves out this constructor and its caller (the raising helper).
    CaptureBacktrace(trace_, 2);
}

KelException::KelException(WithTraceTag, const BacktraceRecord& record, const char* fmt, const char* text) {
    SetMessage(fmt, text);
    trace_ = record;
}

KelException KelException::KelExceptionWithTrace(const BacktraceRecord& record, const char* fmt,
                                                 const char* text) {
    return KelException(WithTraceTag{}, record, fmt, text);
}

KelException::KelException(const KelException& other) : std::exception(other), trace_(other.trace_) {
    message_ = CopyText(other.Message(), std::strlen(other.Message()));
}

KelException& KelException::operator=(const KelException& other) {
    if (this == &other) return *this;
    char* message = CopyText(other.Message(), std::strlen(other.Message()));
    MemFree(message_);
    MemFree(cachedText_);
    message_ = message;
    cachedText_ = nullptr;
    trace_ = other.trace_;
    return *this;
}

KelException::~KelException() {
    MemFree(message_);
    MemFree(cachedText_);
    message_ = nullptr;
    cachedText_ = nullptr;
}

void KelException::SetMessage(const char* fmt, const char* text) {
    char buffer[kMessageBufferSize];
    int written = -1;
    if (fmt != nullptr && text != nullptr) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        written = std::snprintf(buffer, sizeof buffer, fmt, text);
#pragma GCC diagnostic pop
    }
    if (written <= 0) {
        message_ = CopyText("%s", 2);
        return;
    }
    message_ = CopyText(buffer, std::strlen(buffer));
}

const char* KelException::what() const noexcept {
    if (trace_.count < 1) return Message();
    if (cachedText_ != nullptr) return cachedText_;
    try {
        FrameInfoList frames;
        Backtrace::Symbolize(frames, trace_);
        String stack = Backtrace::FormatCallstack(frames);
        size_t messageLength = std::strlen(Message());
        char* text = static_cast<char*>(MemAlloc(messageLength + 1 + stack.Length() + 1));
        std::memcpy(text, Message(), messageLength);
        text[messageLength] = '\n';
        std::memcpy(text + messageLength + 1, stack.CStr(), stack.Length() + 1);
        cachedText_ = text;
    } catch (...) {
        // what() must not throw: without the stack the message still says what failed.
        return Message();
    }
    return cachedText_;
}

void ThrowKelException(const char* file, int line, const char* fmt, ...) {
    char text[KelException::kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    int written = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (written < 0) text[0] = '\0';
    throw KelException(file, line, "%s", text);
}

}  // namespace kel

// The standard error sink, the application's sink and the current-sink pointer.
#include "platform/diagnostic_sink.h"

#include <cstdio>
#include <string>

#include "core/diag/backtrace.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

// Null stands for the standard error sink, so the pointer is ready before any
// static initialiser runs.
std::atomic<DiagnosticSink*> gCurrentSink{nullptr};

// vsnprintf into a std::string, on a copy of the arguments.
std::string FormatV(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    va_copy(copy, arguments);
    std::vsnprintf(out.data(), out.size() + 1, format, copy);
    va_end(copy);
    return out;
}

}  // namespace

StderrDiagnosticSink& StderrDiagnosticSink::Instance() {
    // Never destroyed, so a report during exit still has a sink.
    static StderrDiagnosticSink* sink = new StderrDiagnosticSink();
    return *sink;
}

void StderrDiagnosticSink::Report(const char* message, const char* file, int line, const char* format,
                                  va_list arguments) {
    if (format != nullptr) {
        va_list copy;
        va_copy(copy, arguments);
        std::vfprintf(stderr, format, copy);
        va_end(copy);
        std::fputc('\n', stderr);
    }
    if (message != nullptr)
        std::fprintf(stderr, "%s(%d): %s\n", file, line, message);
    else
        std::fprintf(stderr, "%s(%d)\n", file, line);
}

void StderrDiagnosticSink::Raise(const char* message, const char* file, int line, const char* format,
                                 va_list arguments) {
    // Through the slot: a sink that overrides only Report changes both.
    Report(message, file, line, format, arguments);
}

DiagnosticSink* CurrentDiagnosticSink() {
    DiagnosticSink* sink = gCurrentSink.load(std::memory_order_acquire);
    return sink != nullptr ? sink : &StderrDiagnosticSink::Instance();
}

void SetCurrentDiagnosticSink(DiagnosticSink* sink) {
    gCurrentSink.store(sink, std::memory_order_release);
}

AppDiagnosticSink::AppDiagnosticSink() : previous_(gCurrentSink.load(std::memory_order_acquire)) {
    SetCurrentDiagnosticSink(this);
}

AppDiagnosticSink::~AppDiagnosticSink() {
    // Only when still current: a later sink keeps its place.
    DiagnosticSink* self = this;
    gCurrentSink.compare_exchange_strong(self, previous_, std::memory_order_acq_rel);
}

void AppDiagnosticSink::Report(const char* message, const char* file, int line, const char* format,
                               va_list arguments) {
    (void)file;
    (void)line;
    BacktraceRecord record;
    // Leaves out this function and the three frames of the reporting path.
    CaptureBacktrace(record, 4);
    FrameInfoList frames;
    Backtrace::Symbolize(frames, record);
    std::string body = format != nullptr ? FormatV(format, arguments) : std::string("Assertion failed!\n");
    std::string text = message != nullptr ? std::string(message) + " - " + body : body;
    text += Backtrace::FormatCallstack(frames).CStr();
    if (output)
        output(text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void AppDiagnosticSink::Raise(const char* message, const char* file, int line, const char*, va_list) {
    throw KelException(file, line, "%s", message != nullptr ? message : "");
}

void DiagnosticReport(const char* message, const char* file, int line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    CurrentDiagnosticSink()->Report(message, file, line, format, arguments);
    va_end(arguments);
}

void DiagnosticRaise(const char* message, const char* file, int line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // A throwing sink leaves through here; the arguments need no clean-up then.
    struct End {
        va_list& a;
        ~End() { va_end(a); }
    } end{arguments};
    CurrentDiagnosticSink()->Raise(message, file, line, format, arguments);
}

}  // namespace kel

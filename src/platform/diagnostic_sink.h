// Where assertion failures and program errors that must become exceptions go.
// The program starts with a sink that prints to standard error; the
// application puts its own in place for as long as it lives.
#pragma once

#include <atomic>
#include <cstdarg>
#include <functional>

namespace kel {

class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    // `message` and `format` may be null; `arguments` belong to `format`.
    virtual void Report(const char* message, const char* file, int line, const char* format,
                        va_list arguments) = 0;
    virtual void Raise(const char* message, const char* file, int line, const char* format,
                       va_list arguments) = 0;
};

// Prints to standard error; Raise reports through the virtual Report and
// throws nothing.
class StderrDiagnosticSink : public DiagnosticSink {
public:
    void Report(const char* message, const char* file, int line, const char* format,
                va_list arguments) override;
    void Raise(const char* message, const char* file, int line, const char* format,
               va_list arguments) override;
    static StderrDiagnosticSink& Instance();
};

// The sink in use. Written on the main thread only (the application's sink
// coming and going); read by any thread.
DiagnosticSink* CurrentDiagnosticSink();
void SetCurrentDiagnosticSink(DiagnosticSink* sink);

// The application's sink: current from construction to destruction, when the
// sink it replaced becomes current again. Raise throws a KelException with
// the message; Report writes the text with the caller's call stack.
class AppDiagnosticSink : public DiagnosticSink {
public:
    AppDiagnosticSink();
    ~AppDiagnosticSink() override;
    AppDiagnosticSink(const AppDiagnosticSink&) = delete;
    AppDiagnosticSink& operator=(const AppDiagnosticSink&) = delete;

    void Report(const char* message, const char* file, int line, const char* format,
                va_list arguments) override;
    [[noreturn]] void Raise(const char* message, const char* file, int line, const char* format,
                            va_list arguments) override;

    // The sink this one replaced; null for the standard error sink.
    DiagnosticSink* Previous() const { return previous_; }
    // Where Report's text goes; standard error when empty. Main thread only.
    std::function<void(const char* text)> output;

private:
    DiagnosticSink* previous_;
};

// Hands a report or a raise to the current sink.
void DiagnosticReport(const char* message, const char* file, int line, const char* format = nullptr, ...)
    __attribute__((format(printf, 4, 5)));
void DiagnosticRaise(const char* message, const char* file, int line, const char* format = nullptr, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace kel

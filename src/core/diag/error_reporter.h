// The interface through which caught failures are reported. The program entry
// installs the application's reporter; before that there is none and loops
// that catch an exception drop it. Any thread may report.
#pragma once

#include <exception>
#include <string>

#include "core/diag/kel_exception.h"

namespace kel {

class ErrorReporter {
public:
    // Clears CurrentErrorReporter when it is this one, so a late report finds
    // no reporter instead of a destroyed one.
    virtual ~ErrorReporter();
    // A caught program exception, with its message and back-trace.
    virtual void ReportException(const KelException& e) = 0;
    // Any other caught standard exception, by its what() text.
    virtual void ReportStdException(const std::exception& e) = 0;
};

// Null until the program entry installs one. Read by every thread; written by
// the main thread only, before the workers start and after they end.
ErrorReporter* CurrentErrorReporter();
void SetCurrentErrorReporter(ErrorReporter* reporter);

// Null unless it is `reporter`; true when it was.
bool ClearCurrentErrorReporter(ErrorReporter* reporter);

// What every guard does with a failure it caught at `place` (a short name
// of the guarded step: "frame step", "thread pool worker"): the first of each
// kind there is logged as one line, and every one goes to CurrentErrorReporter
// when there is one. A kind is the exception's message (with its type for a
// std::exception), so a fault met on every frame says so once and is still
// reported on each, where the reporter's own keys keep the upload to one.
void ReportCaughtFault(const char* place, const KelException& e);
void ReportCaughtFault(const char* place, const std::exception& e);

// The one line ReportCaughtFault logs: the place, the message and, when the
// trace names one, the innermost named function outside the guard's handler.
std::string CaughtFaultLine(const char* place, const char* message, const BacktraceRecord* trace);

// Forgets which faults were logged (a test's fresh start).
void ForgetLoggedFaults();

// Writes each report to standard error through the logger.
class StderrErrorReporter final : public ErrorReporter {
public:
    void ReportException(const KelException& e) override;
    void ReportStdException(const std::exception& e) override;
};

}  // namespace kel

// The installed error reporter and the standard error one.
#include "core/diag/error_reporter.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <typeinfo>

#include "core/diag/logger.h"

namespace kel {

namespace {
std::atomic<ErrorReporter*> gCurrentErrorReporter{nullptr};
}

ErrorReporter* CurrentErrorReporter() {
    return gCurrentErrorReporter.load(std::memory_order_acquire);
}

void SetCurrentErrorReporter(ErrorReporter* reporter) {
    gCurrentErrorReporter.store(reporter, std::memory_order_release);
}

bool ClearCurrentErrorReporter(ErrorReporter* reporter) {
    return gCurrentErrorReporter.compare_exchange_strong(reporter, nullptr, std::memory_order_acq_rel);
}

namespace {

// The kinds already logged, by place; bounded so that a stream of distinct
// messages cannot grow it without end.
constexpr size_t kLoggedKindLimit = 512;

struct LoggedFaults {
    std::mutex mutex;
    std::set<std::string> kinds;
    bool limitSaid = false;
};

LoggedFaults& Logged() {
    static LoggedFaults logged;
    return logged;
}

// True the first time `place` meets `kind`; logs the limit once when full.
bool FirstOfKind(const char* place, const std::string& kind) {
    LoggedFaults& logged = Logged();
    std::lock_guard<std::mutex> lock(logged.mutex);
    std::string key(place);
    key += '\n';
    key += kind;
    if (logged.kinds.count(key) != 0) return false;
    if (logged.kinds.size() >= kLoggedKindLimit) {
        if (!logged.limitSaid)
            Logger::Instance().Log(
                "%zu kinds of caught faults were logged; later new ones go to the error "
                "report only",
                kLoggedKindLimit);
        logged.limitSaid = true;
        return false;
    }
    logged.kinds.insert(std::move(key));
    return true;
}

// The innermost frame with a name, past the guard's own handler and the
// kernel's signal trampoline (which has no symbol).
std::string InnermostNamedFrame(const BacktraceRecord& trace) {
    if (trace.count < 1) return {};
    // A byte before each return address: a call to a function that never
    // returns (the raise itself) can be a function's last instruction, and
    // its return address then names the function after it.
    BacktraceRecord calls = trace;
    for (int32_t i = 0; i < calls.count; ++i)
        if (calls.frames[i] != 0) --calls.frames[i];
    FrameInfoList frames;
    Backtrace::Symbolize(frames, calls);
    for (const FrameInfo& frame : frames) {
        if (frame.symbolStart == 0 || frame.name.Length() == 0) continue;
        if (std::strstr(frame.name.CStr(), "OnCrashSignal") != nullptr) continue;
        return std::string(frame.name.CStr(), frame.name.Length());
    }
    return {};
}

}  // namespace

std::string CaughtFaultLine(const char* place, const char* message, const BacktraceRecord* trace) {
    std::string line(place);
    line += " caught \"";
    line += message;
    line += '"';
    if (trace != nullptr) {
        const std::string at = InnermostNamedFrame(*trace);
        if (!at.empty()) line += " in " + at;
    }
    line += "; it goes to the error report, and the same fault here is not logged again";
    return line;
}

void ReportCaughtFault(const char* place, const KelException& e) {
    if (FirstOfKind(place, e.Message()))
        Logger::Instance().Log("%s", CaughtFaultLine(place, e.Message(), &e.Trace()).c_str());
    if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportException(e);
}

void ReportCaughtFault(const char* place, const std::exception& e) {
    // A KelException caught by a handler for its base still reports as one.
    if (const auto* kel = dynamic_cast<const KelException*>(&e)) return ReportCaughtFault(place, *kel);
    std::string kind = typeid(e).name();
    kind += ": ";
    kind += e.what();
    if (FirstOfKind(place, kind))
        Logger::Instance().Log("%s", CaughtFaultLine(place, e.what(), nullptr).c_str());
    if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportStdException(e);
}

void ForgetLoggedFaults() {
    LoggedFaults& logged = Logged();
    std::lock_guard<std::mutex> lock(logged.mutex);
    logged.kinds.clear();
    logged.limitSaid = false;
}

ErrorReporter::~ErrorReporter() {
    ClearCurrentErrorReporter(this);
}

void StderrErrorReporter::ReportException(const KelException& e) {
    Logger::Instance().Log("Error: %s", e.what());
}

void StderrErrorReporter::ReportStdException(const std::exception& e) {
    Logger::Instance().Log("Error (std::exception): %s", e.what());
}

}  // namespace kel

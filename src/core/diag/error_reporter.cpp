// The installed error reporter and the standard error one.
#include "core/diag/error_reporter.h"

#include <atomic>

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

// Helpers of the thread tests: an error reporter that records what reaches
// it, installed for the life of one test, and one-byte messages.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/diag/error_reporter.h"

namespace kel::testing {

// Any thread may report; the test reads after the reporting thread is done.
class RecordingErrorReporter final : public ErrorReporter {
public:
    RecordingErrorReporter() { SetCurrentErrorReporter(this); }
    ~RecordingErrorReporter() override { SetCurrentErrorReporter(nullptr); }

    void ReportException(const KelException& e) override {
        std::lock_guard<std::mutex> lock(mutex_);
        kel_.push_back(e.Message());
    }
    void ReportStdException(const std::exception& e) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std_.push_back(e.what());
    }
    std::vector<std::string> Kel() {
        std::lock_guard<std::mutex> lock(mutex_);
        return kel_;
    }
    std::vector<std::string> Std() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> kel_;
    std::vector<std::string> std_;
};

inline SharedRef<ByteBuffer> ByteMessage(uint8_t value) {
    return MakeSharedBytes(&value, 1);
}

}  // namespace kel::testing

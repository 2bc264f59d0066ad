// Captures the logger's lines for a test: while it lives every line goes to a
// scratch file instead of standard error, and Text() reads them back.
#pragma once

#include <cstdio>
#include <string>

#include "core/diag/logger.h"

namespace kel::test {

class CapturedLog {
public:
    CapturedLog() : file_(std::tmpfile()) { Logger::Instance().SetOutput(file_); }
    ~CapturedLog() {
        Logger::Instance().SetOutput(nullptr);
        std::fclose(file_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Every line written so far.
    std::string Text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char chunk[1024];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
        std::fseek(file_, 0, SEEK_END);
        return text;
    }

private:
    FILE* file_;
};

}  // namespace kel::test

// Captures the logger's lines for a test: while it lives every line goes to a
// scratch file instead of standard error, and Text() reads them back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

    // The same, a line each, with their line ends.
    std::vector<std::string> Lines() const {
        const std::string text = Text();
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const size_t next = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(at, next - at));
            at = next;
        }
        return lines;
    }

private:
    FILE* file_;
};

}  // namespace kel::test

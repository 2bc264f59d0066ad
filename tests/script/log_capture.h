// Catches the logger's lines while it lives.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/diag/logger.h"

namespace kel::script_test {

// Points the shared logger at a growing memory stream and, when destroyed, sends it to stderr,
// whatever its output was before.
class LogCapture {
public:
    LogCapture() {
        file_ = open_memstream(&buffer_, &size_);
        Logger::Instance().SetOutput(file_);
    }
    ~LogCapture() {
        Logger::Instance().SetOutput(stderr);
        std::fclose(file_);
        std::free(buffer_);
    }
    std::string Text() {
        // buffer_ and size_ are brought up to date only by a flush or a close.
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kel::script_test

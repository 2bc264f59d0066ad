// Placeholder: the threads engineer replaces this file with the full exception
// type (message limit, back-trace, what() with the symbolised trace).
#pragma once

#include <cstdio>
#include <exception>

namespace kel {

class KelException : public std::exception {
public:
    KelException(const char* file, int line, const char* fmt, const char* text);
    const char* what() const noexcept override { return message_; }

private:
    char message_[2048];
};

}  // namespace kel

#define KEL_THROW(...)                                                   \
    do {                                                                 \
        char kelThrowText_[2048];                                        \
        std::snprintf(kelThrowText_, sizeof kelThrowText_, __VA_ARGS__); \
        throw ::kel::KelException(__FILE__, __LINE__, "%s", kelThrowText_); \
    } while (0)

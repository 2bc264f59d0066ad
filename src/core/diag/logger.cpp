// Logger: prefix, text and line feed written in one piece to standard error.
#include "core/diag/logger.h"

#include "core/diag/log_limiter.h"

namespace kel {

Logger& Logger::Instance() {
    static Logger logger;
    return logger;
}

void Logger::SetPrefixProvider(const PrefixProvider& provider) {
    PrefixProvider copy = provider;
    PrefixProvider previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous.swap(provider_);
        provider_.swap(copy);
    }
    // The old provider is destroyed outside the lock.
}

void Logger::LinePrefix(String& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (provider_) {
        provider_(out);
    } else {
        out.AssignCString("");
    }
}

void Logger::Log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    LogV(fmt, args);
    va_end(args);
}

void Logger::LogV(const char* fmt, va_list args) {
    String line;
    LinePrefix(line);
    if (!line.IsEmpty()) line.PushBack(' ');
    line.AppendFormatV(fmt, args);
    line.PushBack('\n');
    std::lock_guard<std::mutex> lock(mutex_);
    FILE* output = output_ != nullptr ? output_ : stderr;
    std::fwrite(line.CStr(), 1, line.Length(), output);
    std::fflush(output);
}

void Logger::SetOutput(FILE* output) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        output_ = output;
    }
    // The limiter logs through here: never under this mutex.
    Refusals().Reset();
}

}  // namespace kel

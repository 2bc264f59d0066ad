// The log limiter: a short table of kinds, searched in order (a handful of
// sites flood at once); lines go to the logger outside the table's mutex.
#include "core/diag/log_limiter.h"

#include <chrono>
#include <cstring>

#include "core/diag/logger.h"
#include "core/text/string.h"

namespace kel {

LogLimiter& Refusals() {
    static LogLimiter limiter;
    return limiter;
}

uint64_t LogLimiter::Now() const {
    if (clock_) return clock_();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void LogLimiter::SetClock(uint64_t (*clock)()) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock;
}

void LogLimiter::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    kinds_.clear();
}

void LogLimiter::Log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    LogV(fmt, 0, args);
    va_end(args);
}

void LogLimiter::LogOf(int32_t subKind, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    LogV(fmt, subKind, args);
    va_end(args);
}

void LogLimiter::LogV(const char* fmt, int32_t subKind, va_list args) {
    String line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t now = Now();
        Kind* kind = nullptr;
        for (Kind& k : kinds_)
            if (k.fmt == fmt && k.subKind == subKind) {
                kind = &k;
                break;
            }
        bool first = false;
        if (kind == nullptr) {
            first = kinds_.size() < kMaxKinds;
            if (first) {
                kind = &kinds_.emplace_back();
                kind->fmt = fmt;
                kind->subKind = subKind;
            } else {
                kind = &kinds_.back();
            }
        }
        if (!first && now - kind->lastLineMs < kIntervalMs) {
            ++kind->heldBack;
            return;
        }
        line.AppendFormatV(fmt, args);
        std::strncpy(kind->lastText, line.CStr(), sizeof kind->lastText - 1);
        kind->lastText[sizeof kind->lastText - 1] = '\0';
        if (kind->heldBack > 0)
            line.AppendFormat(" (%llu more like it since the last such line)",
                              static_cast<unsigned long long>(kind->heldBack));
        kind->heldBack = 0;
        kind->lastLineMs = now;
    }
    Logger::Instance().Log("%s", line.CStr());
}

void LogLimiter::Flush() {
    std::vector<String> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t now = Now();
        for (Kind& k : kinds_) {
            if (k.heldBack == 0 || now - k.lastLineMs < kIntervalMs) continue;
            String line;
            line.AppendFormat("%llu more like \"%s\" since that line",
                              static_cast<unsigned long long>(k.heldBack), k.lastText);
            lines.push_back(std::move(line));
            k.heldBack = 0;
            k.lastLineMs = now;
        }
    }
    for (const String& line : lines) Logger::Instance().Log("%s", line.CStr());
}

}  // namespace kel

// The process-wide logger: lines to standard error, each behind the calling
// thread's prefix ("[MAIN]" on the main thread once the thread registry has
// installed its provider). Any thread may log; one mutex keeps lines whole.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>

#include "core/text/string.h"

namespace kel {

class Logger {
public:
    // Fills the given string with the calling thread's prefix.
    using PrefixProvider = std::function<void(String&)>;

    // Made on first use under the runtime's once-guard, destroyed at exit.
    static Logger& Instance();

    // Keeps a copy of `provider` and destroys the previous one.
    void SetPrefixProvider(const PrefixProvider& provider);
    // The calling thread's prefix; empty while no provider is installed.
    void LinePrefix(String& out);

    // Writes one line: the prefix, a blank, the text and a line feed.
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void LogV(const char* fmt, va_list args);

    // Where lines go; standard error unless a test captures them. The
    // refusal limiter starts afresh with each output.
    void SetOutput(FILE* output);

private:
    Logger() = default;

    // Guards the provider and the output; the provider runs under it and so
    // must not log.
    std::mutex mutex_;
    PrefixProvider provider_;
    FILE* output_ = nullptr;
};

}  // namespace kel

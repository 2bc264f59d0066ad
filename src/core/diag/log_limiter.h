// Refusals a server can repeat without end (a bound reached, a record that
// does not fit) go through here so that no peer can fill the disk through
// the log: the first line of a kind is written as it comes, the rest are
// counted and said in one line a second at most. A kind is a call site's
// format text (and a small number the site adds, such as an opcode), so the
// table is as large as the program's sites, never as the input.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kel {

// Any thread; one mutex guards the table.
class LogLimiter {
public:
    static constexpr uint64_t kIntervalMs = 1000;
    // Past this many kinds every new one shares the last entry.
    static constexpr size_t kMaxKinds = 256;

    // The line when its kind has none yet or its last line is a second old
    // (then with the count of those held back since); else it is counted.
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void LogOf(int32_t subKind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // One line for each kind whose held-back count is a second old; the
    // client tick calls it, so the last of a flood is said too.
    void Flush();
    // Forgets every kind: a new log output starts afresh.
    void Reset();
    // Tests: the clock in ms; null: the steady clock.
    void SetClock(uint64_t (*clock)());

private:
    struct Kind {
        const char* fmt = nullptr;
        int32_t subKind = 0;
        uint64_t lastLineMs = 0;
        uint64_t heldBack = 0;
        char lastText[160] = {};  // the start of the last line said, for the count's line
    };
    void LogV(const char* fmt, int32_t subKind, va_list args);
    uint64_t Now() const;

    std::mutex mutex_;
    std::vector<Kind> kinds_;
    uint64_t (*clock_)() = nullptr;
};

// The process's limiter of refusal lines; the logger resets it with its output.
LogLimiter& Refusals();

}  // namespace kel

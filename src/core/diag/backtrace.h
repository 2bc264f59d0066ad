// Back-traces: capturing the return addresses of the calling thread, turning
// them into function names through the process-wide symbol cache, and the text
// layout of a call stack. Capture shares nothing and may run on any thread;
// symbolising is serialised by the symbol cache's mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/string.h"

namespace kel {

struct BacktraceRecord {
    static constexpr int kMaxFrames = 100;
    // Below 1: no trace. Entries at and beyond the count are 0.
    int32_t count = 0;
    uint64_t frames[kMaxFrames] = {};
};

// Fills `record` with the calling thread's return addresses, leaving out the
// capture's own two frames and `skip` more: with skip 0 the first entry is the
// function that called CaptureBacktrace.
void CaptureBacktrace(BacktraceRecord& record, int skip) __attribute__((noinline));

// One symbolised frame. The file and line are never filled on Linux (the
// system symboliser gives neither) but the call stack layout prints them.
struct FrameInfo {
    uint64_t address = 0;
    String name;
    String file;
    int line = 0;
    // Where the named function starts; 0 when the system gave none.
    uint64_t symbolStart = 0;
    // Processor-clock ticks of the last use.
    uint64_t lastUse = 0;

    FrameInfo() = default;
    FrameInfo(FrameInfo&&) noexcept = default;
    FrameInfo& operator=(FrameInfo&&) noexcept = default;
    FrameInfo Copy() const;
};

// Growing appends empty entries; shrinking destroys the entries cut off.
using FrameInfoList = std::vector<FrameInfo>;

class Backtrace {
public:
    // One entry per address of `record`, names from the symbol cache or the
    // system, cut at the program's entry function.
    static void Symbolize(FrameInfoList& list, const BacktraceRecord& record);
    // ",-- callstack --...", one "| address: name + offset" line per entry and
    // a closing line; both rules are 79 characters. No line feed at the end.
    static String FormatCallstack(const FrameInfoList& list);

    // The steps of Symbolize, open so that each can be checked on its own.
    // Asks the system for the entries that have no name and symbol start yet.
    static void ResolveSymbols(FrameInfoList& list, const BacktraceRecord& record);
    // Reads one line of the system's text ("module(symbol+0xoffset) [address]")
    // into `entry`, whose address must be set. True when the frame is a
    // thread's start frame, below which nothing is worth showing.
    static bool ParseSymbolText(FrameInfo& entry, const char* text);
    // "ns::Pool<ns::Node>::Get()" -> "ns::Pool<Node>::Get()".
    static void RemoveRepeatedNamespacePrefixes(String& name);
    // Drops the entry function ("main" and its kin), the frame just above it
    // and everything below.
    static void CutAtEntryFunction(FrameInfoList& list);
};

}  // namespace kel

// Back-trace capture (glibc's backtrace), symbolising through backtrace_symbols
// and the symbol cache, and the call stack text.
#include "core/diag/backtrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/threads/symbol_cache.h"

namespace kel {

namespace {

// Deep stacks keep only their innermost frames.
constexpr int kSystemFrameLimit = 500;
constexpr size_t kRuleWidth = 79;

// The capture's second frame: with CaptureBacktrace itself these are the two
// frames the capture leaves out. Returns the index of the first frame past
// them, found by this frame's own return address, so that an interposed
// backtrace (a sanitizer's) that adds frames of its own does not shift it.
__attribute__((noinline)) int SystemBacktrace(void** buffer, int size, int* firstCallerFrame) {
    int obtained = backtrace(buffer, size);
    void* intoCapture = __builtin_extract_return_addr(__builtin_return_address(0));
    *firstCallerFrame = 2;
    for (int i = 0; i < obtained && i < 8; ++i) {
        if (buffer[i] == intoCapture) {
            *firstCallerFrame = i + 1;
            break;
        }
    }
    // Keeps this a real frame: a tail call would let backtrace return past it.
    asm volatile("" ::: "memory");
    return obtained;
}

bool IsEntryFunctionName(const String& name) {
    return name.EqualsCString("main") || name.EqualsCString("_main") || name.EqualsCString("WinMain") ||
           name.EqualsCString("DllMain");
}

}  // namespace

void CaptureBacktrace(BacktraceRecord& record, int skip) {
    assert(skip >= 0);
    void* raw[kSystemFrameLimit];
    int firstCallerFrame = 2;
    int obtained = SystemBacktrace(raw, kSystemFrameLimit, &firstCallerFrame);
    int first = firstCallerFrame + skip;
    int count = obtained - first;
    if (count < 0) count = 0;
    if (count > BacktraceRecord::kMaxFrames) count = BacktraceRecord::kMaxFrames;
    for (int i = 0; i < BacktraceRecord::kMaxFrames; ++i) {
        record.frames[i] = i < count ? reinterpret_cast<uint64_t>(raw[first + i]) : 0;
    }
    record.count = count;
}

FrameInfo FrameInfo::Copy() const {
    FrameInfo copy;
    copy.address = address;
    copy.name = String::FromRange(name.Begin(), name.End());
    copy.file = String::FromRange(file.Begin(), file.End());
    copy.line = line;
    copy.symbolStart = symbolStart;
    copy.lastUse = lastUse;
    return copy;
}

void Backtrace::Symbolize(FrameInfoList& list, const BacktraceRecord& record) {
    SymbolCache& cache = SymbolCache::Instance();
    std::lock_guard<std::mutex> lock(cache.Mutex());

    int count = record.count;
    if (count < 0) count = 0;
    if (count > BacktraceRecord::kMaxFrames) count = BacktraceRecord::kMaxFrames;
    // A reused list must not keep names of an earlier trace: those entries
    // would be taken as already resolved.
    list.clear();
    list.resize(static_cast<size_t>(count));

    uint64_t now = cache.Now();
    for (int i = 0; i < count; ++i) {
        uint64_t address = record.frames[i];
        if (address == 0) continue;
        FrameInfo* cached = cache.Find(address);
        if (cached == nullptr) continue;
        FrameInfo& entry = list[static_cast<size_t>(i)];
        entry = cached->Copy();
        cached->lastUse = now;
        entry.lastUse = now;
    }

    ResolveSymbols(list, record);

    for (FrameInfo& entry : list) {
        // Entries the system could not name keep address 0; nothing to cache.
        if (entry.address == 0) continue;
        if (FrameInfo* cached = cache.Find(entry.address)) {
            cached->lastUse = now;
        } else {
            entry.lastUse = now;
            cache.Insert(entry.Copy());
        }
    }
    cache.DropStale(now);
    CutAtEntryFunction(list);
}

void Backtrace::ResolveSymbols(FrameInfoList& list, const BacktraceRecord& record) {
    size_t count = list.size();
    if (count > static_cast<size_t>(BacktraceRecord::kMaxFrames)) count = BacktraceRecord::kMaxFrames;
    if (count == 0) return;
    void* addresses[BacktraceRecord::kMaxFrames];
    for (size_t i = 0; i < count; ++i) addresses[i] = reinterpret_cast<void*>(record.frames[i]);
    char** texts = backtrace_symbols(addresses, static_cast<int>(count));
    if (texts == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        FrameInfo& entry = list[i];
        if (entry.symbolStart != 0 && !entry.name.IsEmpty()) continue;
        entry.address = record.frames[i];
        if (ParseSymbolText(entry, texts[i])) {
            // The thread's start frame and everything below it go.
            list.resize(i);
            break;
        }
    }
    // backtrace_symbols allocates with the C library, not the memory manager.
    std::free(texts);
}

bool Backtrace::ParseSymbolText(FrameInfo& entry, const char* text) {
    // Bounded parts: a longer module or symbol is cut, never overrun.
    char module[1024];
    char symbol[2048];
    unsigned int offset = 0;
    int parts = text != nullptr ? std::sscanf(text, "%1023[^(](%2047[^+]+0x%X)", module, symbol, &offset) : 0;
    if (parts < 3) {
        entry.name.AssignCString(text != nullptr ? text : "");
        entry.symbolStart = 0;
        return false;
    }
    entry.symbolStart = entry.address - offset;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    if (demangled != nullptr && status == 0) {
        entry.name.AssignCString(demangled);
    } else {
        entry.name.AssignCString(symbol);
    }
    std::free(demangled);
    if (entry.name.EqualsCString("_pthread_body")) return true;
    RemoveRepeatedNamespacePrefixes(entry.name);
    return false;
}

void Backtrace::RemoveRepeatedNamespacePrefixes(String& name) {
    const char* text = name.CStr();
    size_t length = name.Length();
    if (length == 0 || std::strstr(text, "::") == nullptr) return;

    // A leading blank, or the return type of a template function, comes first.
    size_t start = 0;
    if (text[0] == ' ') {
        start = 1;
    } else if (const char* blank = std::strchr(text, ' ')) {
        start = static_cast<size_t>(blank - text) + 1;
    }

    // The prefix ends at the first "::" followed by a type name (upper case),
    // or at the last "::".
    size_t stop = 0;
    for (const char* at = std::strstr(text + start, "::"); at != nullptr; at = std::strstr(at + 2, "::")) {
        stop = static_cast<size_t>(at - text);
        if (at[2] >= 'A' && at[2] <= 'Z') break;
    }
    if (stop == 0 || stop <= start) return;

    size_t prefixLength = stop - start;
    String prefix = String::FromRange(text + start, text + stop);
    // The occurrence at the start itself stays.
    size_t from = start + 1;
    for (;;) {
        length = name.Length();
        if (from >= length) break;
        const char* found = std::strstr(name.CStr() + from, prefix.CStr());
        if (found == nullptr) break;
        size_t at = static_cast<size_t>(found - name.CStr());
        size_t cut = prefixLength;
        size_t left = length - (at + prefixLength);
        if (left > 0 && name[at + prefixLength] == ':') cut += left < 2 ? left : 2;
        char* begin = name.Begin();
        std::memmove(begin + at, begin + at + cut, length - (at + cut));
        name.Resize(length - cut);
        from = at;
    }
}

void Backtrace::CutAtEntryFunction(FrameInfoList& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsEntryFunctionName(list[i].name)) continue;
        // The entry function, the frame just above it and everything below.
        list.resize(i >= 2 ? i - 1 : 0);
        return;
    }
}

String Backtrace::FormatCallstack(const FrameInfoList& list) {
    String out;
    out.AppendCString(",-- callstack --");
    while (out.Length() < kRuleWidth) out.PushBack('-');
    out.PushBack('\n');
    for (const FrameInfo& entry : list) {
        out.AppendFormat("| %012llX", static_cast<unsigned long long>(entry.address));
        if (!entry.file.IsEmpty()) out.AppendFormat(", %s(%d)", entry.file.CStr(), entry.line);
        if (!entry.name.IsEmpty()) out.AppendFormat(": %s", entry.name.CStr());
        if (entry.symbolStart != 0 && entry.symbolStart < entry.address) {
            out.AppendFormat(" + %d", static_cast<int>(entry.address - entry.symbolStart));
        }
        out.PushBack('\n');
    }
    size_t footerStart = out.Length();
    out.PushBack('`');
    while (out.Length() - footerStart < kRuleWidth) out.PushBack('-');
    return out;
}

}  // namespace kel

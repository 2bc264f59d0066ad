// Strings with N bytes of inline storage that move to the heap (MemAlloc)
// once the text outgrows them, and never move back. The object points into
// itself while inline, so it is copied by value, never bytewise; code that does
// not know N works through InlineStringBase, which keeps the buffer's address.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/text/string.h"

namespace kel {

// Every operation of the inline-storage strings; the buffer sits in InlineString<N>.
// One thread at a time uses a string.
class InlineStringBase : public StringBase {
public:
    InlineStringBase(const InlineStringBase&) = delete;
    InlineStringBase& operator=(const InlineStringBase&) = delete;

    bool IsInline() const { return begin_ == inline_; }

    InlineStringBase& AppendRange(const char* first, const char* last);
    InlineStringBase& Append(const char* text);
    InlineStringBase& PushBack(char ch);
    // One to three bytes of UTF-8; 0 and code points above U+FFFF append nothing.
    InlineStringBase& AppendUtf8(uint32_t codePoint);
    // Overwrites the existing characters, appends the rest or cuts.
    InlineStringBase& AssignRange(const char* first, const char* last);
    // Replaces the text by a copy of any string's; a copy onto itself does nothing.
    InlineStringBase& Copy(const StringBase& other);
    // Room for at least max(length, n) characters, exactly that when it must grow.
    InlineStringBase& Reserve(size_t n);
    // Cuts to n, or extends to n with 0 bytes.
    InlineStringBase& Resize(size_t n);
    // Replaces `count` characters at `position` by k (0 or 1) copies of ch:
    // inserts (count 0, k 1), deletes (k 0) or overwrites one (count 1, k 1).
    InlineStringBase& InsertChar(size_t position, size_t count, size_t k, char ch);
    InlineStringBase& AppendFormatV(const char* fmt, va_list args);
    InlineStringBase& AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Replaces the text; the storage, inline or heap, is kept.
    InlineStringBase& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Exchanges the two texts by copying; each keeps its own storage.
    void Swap(InlineStringBase& other);
    // Byte count as "%d bytes", "%.3fKB" or "%.3fMB"; returns the text.
    const char* FormatByteSize(uint64_t bytes);

    // Frees heap storage. The string is then empty on its inline buffer with
    // capacity 0, so any later append moves it to the heap again.
    void ReleaseStorage();

protected:
    // The buffer belongs to the derived object and is set up by it.
    InlineStringBase(char* buffer, size_t size)
        : StringBase(buffer, buffer, buffer + size), inline_(buffer) {}
    ~InlineStringBase() { ReleaseStorage(); }

    // Move construction and assignment: heap text changes hands, inline text
    // is copied. The source is left empty.
    void TakeFrom(InlineStringBase& other, size_t inlineSize);

private:
    bool HoldsHeapStorage() const { return HoldsStorage() && begin_ != inline_; }
    static char* AllocateStorage(size_t bytes);

    uintptr_t allocator_ = 0;  // The heap allocator's word; the allocator holds no state.
    char* inline_;

    template <class S>
    friend struct StringOps;
};

// N counts the terminator: N - 1 characters fit without a heap block.
template <size_t N>
class InlineString : public InlineStringBase {
    static_assert(N >= 2, "an inline buffer holds at least one character and the terminator");

public:
    InlineString() : InlineStringBase(buffer_, N) { buffer_[0] = 0; }
    explicit InlineString(const StringBase& other) : InlineString() {
        AppendRange(other.Begin(), other.End());
    }
    InlineString(const InlineString& other) : InlineString() { Copy(other); }
    InlineString(InlineString&& other) noexcept : InlineString() { TakeFrom(other, N); }
    InlineString& operator=(const InlineString& other) {
        Copy(other);
        return *this;
    }
    InlineString& operator=(InlineString&& other) noexcept {
        if (this != &other) TakeFrom(other, N);
        return *this;
    }

    static InlineString FromCString(const char* text) {
        InlineString s;
        s.Append(text);
        return s;
    }

private:
    char buffer_[N];
};

// "%d" of a 32-bit value in a 5-byte inline string, as used for settings keys.
InlineString<5> FormatInt(int32_t value);

}  // namespace kel

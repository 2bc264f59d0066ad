// The program's growable strings: `String` on the heap, `PooledString` in the
// calling thread's block pools. Both keep {begin, end, capacity end} with a 0
// byte at end; an empty string without storage points at the one shared
// sentinel byte, which is never written, so only storage of 2+ bytes is freed.
#pragma once

#include <cassert>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kel {

// The shared empty text. Read-only memory: a stray write faults at once.
extern const char EmptyStringSentinel[1];

template <class S>
struct StringOps;

// The layout every string kind shares, and the read-only questions about it.
// Strings carry no lock: one thread at a time uses a string.
class StringBase {
public:
    const char* Begin() const { return begin_; }
    const char* End() const { return end_; }
    char* Begin() { return begin_; }
    char* End() { return end_; }
    const char* CapacityEnd() const { return capEnd_; }
    // Always 0-terminated, so the text can go to C functions as it is.
    const char* CStr() const { return begin_; }
    size_t Length() const { return static_cast<size_t>(end_ - begin_); }
    bool IsEmpty() const { return end_ == begin_; }
    // Characters that fit without growing; the terminator's byte is not counted.
    size_t Capacity() const { return static_cast<size_t>(capEnd_ - begin_) - 1; }
    bool UsesSentinel() const { return begin_ == EmptyStringSentinel; }
    char operator[](size_t i) const {
        assert(i <= Length());
        return begin_[i];
    }

    // True when the length equals strlen(text) and every byte matches.
    bool EqualsCString(const char* text) const;

    // Cuts [to, from) out of a text: moves the bytes from `from` through the
    // terminator down to `to` and lowers `end` by from - to. Requires to < from.
    static void EraseTail(char*& end, char* to, char* from);

protected:
    constexpr StringBase(char* begin, char* end, char* capEnd) : begin_(begin), end_(end), capEnd_(capEnd) {}
    ~StringBase() = default;

    static constexpr char* SentinelText() { return const_cast<char*>(EmptyStringSentinel); }
    constexpr void MakeSentinel() {
        begin_ = SentinelText();
        end_ = begin_;
        capEnd_ = begin_ + 1;
    }
    void MakeNull() { begin_ = end_ = capEnd_ = nullptr; }
    // Storage of one byte is the sentinel's; null fields own nothing.
    bool HoldsStorage() const { return begin_ != nullptr && capEnd_ - begin_ > 1; }

    char* begin_;
    char* end_;
    char* capEnd_;

    template <class S>
    friend struct StringOps;
};

// Where the characters of String and of PooledString live.
struct HeapTextStorage {
    static char* Allocate(size_t bytes);
    static void Free(char* storage);
};
struct PooledTextStorage {
    static char* Allocate(size_t bytes);
    static void Free(char* storage);
};

// The operations String and PooledString share, written once: S is the kind
// and Storage where its characters live. Adds no fields, so both kinds keep
// the three-pointer layout.
template <class S, class Storage>
class GrowableString : public StringBase {
public:
    // Storage of exactly length + 1 bytes (the sentinel for an empty range).
    static S FromRange(const char* first, const char* last);
    static S FromCString(const char* text) { return FromRange(text, text + strlen(text)); }

    // Overwrites in place where it can; storage is never given back.
    S& AssignRange(const char* first, const char* last);
    S& AssignCString(const char* text) { return AssignRange(text, text + strlen(text)); }
    S& AppendRange(const char* first, const char* last);
    S& AppendCString(const char* text) { return AppendRange(text, text + strlen(text)); }
    S& PushBack(char ch) { return AppendRange(&ch, &ch + 1); }
    // Appends one to three bytes of UTF-8; 0 and code points above U+FFFF append nothing.
    S& AppendUtf8(uint32_t codePoint);
    // Sets the capacity to exactly n characters, cutting the text if needed;
    // SIZE_MAX shrinks to fit and 0 returns the string to the sentinel.
    S& Reserve(size_t n);
    // Cuts to n, or extends to n with 0 bytes.
    S& Resize(size_t n);
    S& AppendFormatV(const char* fmt, va_list args);
    S& AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Replaces the text; the storage is kept when the new text fits.
    S& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

protected:
    constexpr GrowableString() : StringBase(SentinelText(), SentinelText(), SentinelText() + 1) {}
    GrowableString(GrowableString&& other) noexcept : StringBase(other.begin_, other.end_, other.capEnd_) {
        other.MakeSentinel();
    }
    GrowableString& operator=(GrowableString&& other) noexcept;
    GrowableString(const GrowableString&) = delete;
    GrowableString& operator=(const GrowableString&) = delete;
    ~GrowableString() { ReleaseStorage(); }

    // Gives a string that is the sentinel a copy of [first, last).
    void CopyIntoEmpty(const char* first, const char* last);

private:
    S& Self() { return static_cast<S&>(*this); }
    static char* AllocateStorage(size_t bytes) { return Storage::Allocate(bytes); }
    void ReleaseStorage() {
        if (HoldsStorage()) Storage::Free(begin_);
    }

    friend struct StringOps<S>;
};

// Text on the program's heap (MemAlloc / MemFree). Move-only: a copy is made
// explicitly with FromRange so that no allocation hides in an assignment.
class String : public GrowableString<String, HeapTextStorage> {
public:
    constexpr String() = default;
    String(String&&) noexcept = default;
    String& operator=(String&&) noexcept = default;
    String(const String&) = delete;
    String& operator=(const String&) = delete;

    // Makes room for max(length, n) characters without ever shrinking.
    String& ReserveAtLeast(size_t n);
};

// Text in the calling thread's block pools (PoolAlloc / PoolFree), for
// short-lived text in hot paths. Storage goes back through PoolFree, on the
// terms block_pool.h gives for handing a block back from another thread.
class PooledString : public GrowableString<PooledString, PooledTextStorage> {
public:
    constexpr PooledString() = default;
    PooledString(const PooledString& other) : GrowableString() { CopyIntoEmpty(other.begin_, other.end_); }
    PooledString(PooledString&&) noexcept = default;
    PooledString& operator=(const PooledString& other);
    PooledString& operator=(PooledString&&) noexcept = default;

    // Two upper-case hex digits of one byte.
    PooledString& AppendHexByte(uint8_t value);
};

// Both kinds are made once, in string.cpp.
extern template class GrowableString<String, HeapTextStorage>;
extern template class GrowableString<PooledString, PooledTextStorage>;

// A new String holding the formatted text.
String StringPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A new String of exactly the combined length: the C string, then the string.
String ConcatCStringAndString(const char* text, const StringBase& tail);

}  // namespace kel

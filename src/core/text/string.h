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

// Text on the program's heap (MemAlloc / MemFree). Move-only: a copy is made
// explicitly with FromRange so that no allocation hides in an assignment.
class String : public StringBase {
public:
    constexpr String() : StringBase(SentinelText(), SentinelText(), SentinelText() + 1) {}
    String(String&& other) noexcept;
    String& operator=(String&& other) noexcept;
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    ~String() { ReleaseStorage(); }

    // Storage of exactly length + 1 bytes (the sentinel for an empty range).
    static String FromRange(const char* first, const char* last);
    static String FromCString(const char* text);

    // Overwrites in place where it can; storage is never given back.
    String& AssignRange(const char* first, const char* last);
    String& AssignCString(const char* text);
    String& AppendRange(const char* first, const char* last);
    String& AppendCString(const char* text);
    String& PushBack(char ch);
    // Appends one to three bytes of UTF-8; 0 and code points above U+FFFF append nothing.
    String& AppendUtf8(uint32_t codePoint);
    // Sets the capacity to exactly n characters, cutting the text if needed;
    // SIZE_MAX shrinks to fit and 0 returns the string to the sentinel.
    String& Reserve(size_t n);
    // Makes room for max(length, n) characters without ever shrinking.
    String& ReserveAtLeast(size_t n);
    // Cuts to n, or extends to n with 0 bytes.
    String& Resize(size_t n);
    String& AppendFormatV(const char* fmt, va_list args);
    String& AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Replaces the text; the storage is kept when the new text fits.
    String& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    static char* AllocateStorage(size_t bytes);
    void ReleaseStorage();

    template <class S>
    friend struct StringOps;
};

// Text in the calling thread's block pools (PoolAlloc / PoolFree), for
// short-lived text in hot paths. Storage goes back through PoolFree, on the
// terms block_pool.h gives for handing a block back from another thread.
class PooledString : public StringBase {
public:
    constexpr PooledString() : StringBase(SentinelText(), SentinelText(), SentinelText() + 1) {}
    PooledString(const PooledString& other);
    PooledString(PooledString&& other) noexcept;
    PooledString& operator=(const PooledString& other);
    PooledString& operator=(PooledString&& other) noexcept;
    ~PooledString() { ReleaseStorage(); }

    static PooledString FromRange(const char* first, const char* last);
    static PooledString FromCString(const char* text);

    PooledString& AssignRange(const char* first, const char* last);
    PooledString& AssignCString(const char* text);
    PooledString& AppendRange(const char* first, const char* last);
    PooledString& AppendCString(const char* text);
    PooledString& PushBack(char ch);
    PooledString& AppendUtf8(uint32_t codePoint);
    // Two upper-case hex digits of one byte.
    PooledString& AppendHexByte(uint8_t value);
    PooledString& Reserve(size_t n);
    PooledString& Resize(size_t n);
    PooledString& AppendFormatV(const char* fmt, va_list args);
    PooledString& AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    PooledString& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    static char* AllocateStorage(size_t bytes);
    void ReleaseStorage();

    template <class S>
    friend struct StringOps;
};

// A new String holding the formatted text.
String StringPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A new String of exactly the combined length: the C string, then the string.
String ConcatCStringAndString(const char* text, const StringBase& tail);

}  // namespace kel

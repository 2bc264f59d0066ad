// The algorithms every string kind shares: the growth rule, assignment, exact
// reserve, cutting and printf-style appending. A kind supplies its storage
// (AllocateStorage, ReleaseStorage) and its own Resize; the rest is here so the
// heap, pooled and inline strings cannot drift apart.
#pragma once

#include <cassert>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/text/string.h"

namespace kel {

// A C formatter with vsnprintf's signature. glibc reports the full length on
// truncation; other C libraries return a negative value instead, and the
// append handles both.
using TextFormatter = int (*)(char* out, size_t size, const char* fmt, va_list args);

// Past this many characters a formatter that keeps failing is given up on.
constexpr size_t kFormatRetryLimit = 999999;

template <class S>
struct StringOps {
    // Larger of the needed size and a doubling of the old capacity, with a floor
    // of 8: a full capacity of 8 grows to 9, not 16.
    static size_t GrownCapacity(size_t capacity, size_t required) {
        size_t doubled = capacity <= 8 ? 8 : 2 * capacity;
        return required > doubled ? required : doubled;
    }

    // Storage of `bytes` bytes from the kind's allocator. A refused request
    // throws, leaving the string as it was: callers (a script run, a decoder)
    // end on the exception instead of writing through null.
    static char* NewStorage(size_t bytes) {
        char* storage = S::AllocateStorage(bytes);
        if (storage == nullptr) throw std::bad_alloc();
        return storage;
    }

    // Moves the first `keep` characters to new storage of newCapacity + 1
    // bytes and appends `count` bytes from `add`. The added bytes are copied
    // before the old storage goes, so they may come from the string itself.
    static void Reallocate(S& s, size_t newCapacity, size_t keep, const char* add, size_t count) {
        assert(keep + count <= newCapacity);
        char* storage = NewStorage(newCapacity + 1);
        if (keep != 0) memcpy(storage, s.begin_, keep);
        if (count != 0) memcpy(storage + keep, add, count);
        storage[keep + count] = 0;
        s.ReleaseStorage();
        s.begin_ = storage;
        s.end_ = storage + keep + count;
        s.capEnd_ = storage + newCapacity + 1;
    }

    static void AppendRange(S& s, const char* first, const char* last) {
        assert(first <= last);
        size_t count = static_cast<size_t>(last - first);
        // An empty append must not write the terminator: the string may be the sentinel.
        if (count == 0) return;
        size_t length = s.Length();
        size_t capacity = s.Capacity();
        size_t required = length + count;
        if (required <= capacity) {
            memmove(s.end_, first, count);
            s.end_ += count;
            *s.end_ = 0;
            return;
        }
        Reallocate(s, GrownCapacity(capacity, required), length, first, count);
    }

    static void AppendUtf8(S& s, uint32_t codePoint) {
        char bytes[3];
        size_t count;
        if (codePoint == 0 || codePoint > 0xFFFF) return;
        if (codePoint < 0x80) {
            bytes[0] = static_cast<char>(codePoint);
            count = 1;
        } else if (codePoint < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | codePoint >> 6);
            bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
            count = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | codePoint >> 12);
            bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
            count = 3;
        }
        AppendRange(s, bytes, bytes + count);
    }

    // Cuts the text to n characters; the storage stays.
    static void Cut(S& s, size_t n) {
        assert(n <= s.Length());
        if (n < s.Length()) StringBase::EraseTail(s.end_, s.begin_ + n, s.end_);
    }

    // Lengthens the text to n with 0 bytes; room must already be there.
    static void ZeroExtend(S& s, size_t n) {
        assert(n <= s.Capacity());
        size_t length = s.Length();
        if (n <= length) return;
        memset(s.end_, 0, n - length);
        s.end_ = s.begin_ + n;
        *s.end_ = 0;
    }

    // Resize with room made by the growth rule.
    static void ResizeGrowing(S& s, size_t n) {
        size_t length = s.Length();
        if (n < length) {
            Cut(s, n);
            return;
        }
        if (n == length) return;
        size_t capacity = s.Capacity();
        if (n > capacity) Reallocate(s, GrownCapacity(capacity, n), length, nullptr, 0);
        ZeroExtend(s, n);
    }

    static void AssignRange(S& s, const char* first, const char* last) {
        assert(first <= last);
        size_t count = static_cast<size_t>(last - first);
        size_t length = s.Length();
        if (length < count) {
            if (length != 0) memmove(s.begin_, first, length);
            AppendRange(s, first + length, last);
            return;
        }
        // The range may be a part of this very text, hence memmove.
        if (count != 0) memmove(s.begin_, first, count);
        Cut(s, count);
    }

    // Exact capacity of heap and pooled strings: n + 1 bytes of storage.
    static void ReserveExactly(S& s, size_t n) {
        if (n == SIZE_MAX) n = s.Length();
        if (n < s.Length()) Cut(s, n);
        if (static_cast<size_t>(s.capEnd_ - s.begin_) == n + 1) return;
        if (n == 0) {
            s.ReleaseStorage();
            s.MakeSentinel();
            return;
        }
        Reallocate(s, n, s.Length(), nullptr, 0);
    }

    // Format into the free room first; when the formatter reports the full
    // length, grow once and format again; when it only reports failure, guess
    // ever larger sizes up to the retry limit.
    static void AppendFormatV(S& s, TextFormatter formatter, const char* fmt, va_list args) {
        size_t n = s.Length();
        va_list attempt;

        int32_t room = static_cast<int32_t>(s.capEnd_ - s.end_);
        va_copy(attempt, args);
        // The sentinel gets size 0 so that it is never written.
        int r =
            s.UsesSentinel() ? formatter(nullptr, 0, fmt, attempt) : formatter(s.end_, room, fmt, attempt);
        va_end(attempt);
        if (r >= 0 && r < room) {
            s.end_ = s.begin_ + n + r;
            return;
        }

        // Size of the last attempt: a result that does not fit it was cut short.
        size_t lastSize = 0;
        if (r >= room) {
            s.Resize(n + static_cast<size_t>(r));
            lastSize = static_cast<size_t>(r) + 1;
            va_copy(attempt, args);
            r = formatter(s.begin_ + n, lastSize, fmt, attempt);
            va_end(attempt);
        } else {
            size_t guess = 2 * n;
            if (guess <= kFormatRetryLimit) {
                if (guess < 7) guess = 7;
                do {
                    s.Resize(guess);
                    lastSize = guess - n + 1;
                    va_copy(attempt, args);
                    r = formatter(s.begin_ + n, lastSize, fmt, attempt);
                    va_end(attempt);
                    if (r >= 0 && static_cast<size_t>(r) == lastSize) {
                        // Filled to the last byte with no room for the terminator.
                        s.Resize(guess + 1);
                        lastSize += 1;
                        va_copy(attempt, args);
                        r = formatter(s.begin_ + n, lastSize, fmt, attempt);
                        va_end(attempt);
                        guess = 2 * (guess + 1);
                    } else {
                        guess = 2 * guess;
                    }
                } while (r < 0 && guess <= kFormatRetryLimit);
            }
        }

        if (r >= 0) {
            // Never trust a length beyond the bytes the formatter was given.
            if (static_cast<size_t>(r) >= lastSize) r = static_cast<int>(lastSize - 1);
            s.end_ = s.begin_ + n + r;
            *s.end_ = 0;
        } else if (!s.UsesSentinel()) {
            // A formatter that never succeeds leaves the text as it was.
            s.end_ = s.begin_ + n;
            *s.end_ = 0;
        }
    }
};

}  // namespace kel

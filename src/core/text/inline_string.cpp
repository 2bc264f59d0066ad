// Strings with inline storage: the shared algorithms of string_ops.h over an
// inline buffer that is never freed, plus in-place character edits.
#include "core/text/inline_string.h"

#include <cstdio>

#include "core/memory/memory_manager.h"
#include "core/text/string_ops.h"

namespace kel {

using Ops = StringOps<InlineStringBase>;

char* InlineStringBase::AllocateStorage(size_t bytes) {
    return static_cast<char*>(MemAlloc(bytes));
}

// Leaves room for the terminator only, since the inline size isn't known here. InsertChar and
// TakeFrom therefore set all three pointers again straight afterwards.
void InlineStringBase::ReleaseStorage() {
    if (!HoldsHeapStorage()) return;
    MemFree(begin_);
    begin_ = end_ = inline_;
    capEnd_ = inline_ + 1;
    *inline_ = 0;
}

// A heap block changes owner without copying, while inline text has to be copied. Either way other
// ends up empty and usable. The two must be different objects.
void InlineStringBase::TakeFrom(InlineStringBase& other, size_t inlineSize) {
    if (other.HoldsHeapStorage()) {
        ReleaseStorage();
        begin_ = other.begin_;
        end_ = other.end_;
        capEnd_ = other.capEnd_;
        other.begin_ = other.end_ = other.inline_;
        other.capEnd_ = other.inline_ + inlineSize;
        *other.inline_ = 0;
        return;
    }
    // Same N on both sides, and capacity never shrinks: this cannot allocate.
    Copy(other);
    other.end_ = other.begin_;
    *other.end_ = 0;
}

InlineStringBase& InlineStringBase::AppendRange(const char* first, const char* last) {
    Ops::AppendRange(*this, first, last);
    return *this;
}

InlineStringBase& InlineStringBase::Append(const char* text) {
    return AppendRange(text, text + strlen(text));
}

// The character is a by-value copy, so its address stays good even if the append moves the
// storage.
InlineStringBase& InlineStringBase::PushBack(char ch) {
    return AppendRange(&ch, &ch + 1);
}

InlineStringBase& InlineStringBase::AppendUtf8(uint32_t codePoint) {
    Ops::AppendUtf8(*this, codePoint);
    return *this;
}

InlineStringBase& InlineStringBase::AssignRange(const char* first, const char* last) {
    Ops::AssignRange(*this, first, last);
    return *this;
}

// The self check must come first, because emptying this string would destroy the source text.
// Existing storage is reused.
InlineStringBase& InlineStringBase::Copy(const StringBase& other) {
    if (&other == this) return *this;
    end_ = begin_;
    *end_ = 0;
    return AppendRange(other.Begin(), other.End());
}

// Never shrinks: a request below the length, or SIZE_MAX, counts as the current length.
InlineStringBase& InlineStringBase::Reserve(size_t n) {
    size_t length = Length();
    if (n == SIZE_MAX) n = length;
    size_t m = n > length ? n : length;
    if (m > Capacity()) Ops::Reallocate(*this, m, length, nullptr, 0);
    return *this;
}

InlineStringBase& InlineStringBase::Resize(size_t n) {
    if (n < Length()) {
        Ops::Cut(*this, n);
    } else if (n > Length()) {
        Reserve(n);
        Ops::ZeroExtend(*this, n);
    }
    return *this;
}

// Replaces count characters at position with k copies of ch, where k is 0 or 1. On "abcd" with
// position 1 and count 2, k = 1 and 'x' give "axd", and k = 0 gives "ad".
InlineStringBase& InlineStringBase::InsertChar(size_t position, size_t count, size_t k, char ch) {
    size_t length = Length();
    assert(position <= length && k <= 1);
    // Compared by subtraction, so a huge count can't overflow and simply means the rest of the
    // text.
    if (count > length - position) count = length - position;
    char* at = begin_ + position;
    char* spanEnd = at + count;

    if (k <= count) {
        if (k == 1) *at = ch;
        if (at + k < spanEnd) EraseTail(end_, at + k, spanEnd);
        return *this;
    }

    // Only a pure insertion (k 1, count 0) gets here. One free byte isn't enough, as the
    // terminator occupies it.
    if (capEnd_ - end_ <= 1) {
        size_t newCapacity = Ops::GrownCapacity(Capacity(), length + 1);
        char* storage = Ops::NewStorage(newCapacity + 1);
        memcpy(storage, begin_, position);
        storage[position] = ch;
        // The rest, terminator included.
        memcpy(storage + position + 1, at, length - position + 1);
        // Released only after both copies, because at points into the old storage. The pointers
        // are set afterwards, since releasing a heap block resets them.
        ReleaseStorage();
        begin_ = storage;
        end_ = storage + length + 1;
        capEnd_ = storage + newCapacity + 1;
        return *this;
    }
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    memmove(at + 1, at, length - position + 1);
    *at = ch;
    ++end_;
    return *this;
}

InlineStringBase& InlineStringBase::AppendFormatV(const char* fmt, va_list args) {
    Ops::AppendFormatV(*this, vsnprintf, fmt, args);
    return *this;
}

InlineStringBase& InlineStringBase::AppendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return *this;
}

// Empties the string before formatting, so the arguments must not point into its own text.
InlineStringBase& InlineStringBase::Format(const char* fmt, ...) {
    end_ = begin_;
    *end_ = 0;
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return *this;
}

// Exchanges the texts rather than the pointers, because an inline buffer can't change owner.
void InlineStringBase::Swap(InlineStringBase& other) {
    InlineString<256> held;
    held.Copy(*this);
    Copy(other);
    other.Copy(held);
}

// Both limits are exclusive: 1024 gives "1024 bytes", 1536 gives "1.500KB" and 1048576 gives
// "1024.000KB". The returned pointer is into this string and lasts until its next change.
const char* InlineStringBase::FormatByteSize(uint64_t bytes) {
    // Single precision on purpose: the overlays show three decimals at most.
    if (bytes > 1048576) {
        Format("%.3fMB", static_cast<double>(static_cast<float>(bytes) * 0x1p-20f));
    } else if (bytes > 1024) {
        Format("%.3fKB", static_cast<double>(static_cast<float>(bytes) * 0x1p-10f));
    } else {
        Format("%d bytes", static_cast<int>(bytes));
    }
    return CStr();
}

// Small values fit inline; one such as -2147483648 needs 11 characters and outgrows the inline
// buffer.
InlineString<5> FormatInt(int32_t value) {
    InlineString<5> text;
    text.Format("%d", value);
    return text;
}

}  // namespace kel

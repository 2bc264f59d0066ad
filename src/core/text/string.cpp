// Heap and pooled strings, the shared empty sentinel and the helpers that
// build a new String. The algorithms live in string_ops.h, shared with the
// inline kind; the two storage kinds are the only instances of GrowableString.
#include "core/text/string.h"

#include <cstdio>
#include <utility>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"
#include "core/text/string_ops.h"

namespace kel {

// Text operations hand the string to StringOps, which updates its pointers and calls back through
// the kind's Storage for memory. A string without storage is recognised by this byte's address,
// not its value, so there must be exactly one definition.
const char EmptyStringSentinel[1] = {0};

bool StringBase::EqualsCString(const char* text) const {
    assert(text != nullptr);
    size_t length = strlen(text);
    // A string with a 0 byte inside its text never matches, since strlen stops at the first one in
    // `text`.
    return length == Length() && (length == 0 || memcmp(begin_, text, length) == 0);
}

// Cutting offsets 2 to 4 out of "abcdef" moves "ef" and its terminator down, giving "abef" with
// `end` lowered by 2.
void StringBase::EraseTail(char*& end, char* to, char* from) {
    assert(to < from && from <= end);
    // The terminator moves with the tail.
    memmove(to, from, static_cast<size_t>(end - from) + 1);
    end -= from - to;
}

template <class S, class Storage>
GrowableString<S, Storage>& GrowableString<S, Storage>::operator=(GrowableString&& other) noexcept {
    // Moving onto itself would free the storage and then keep pointers to it. The source becomes
    // the sentinel so that its destructor does not free the block taken over here.
    if (this != &other) {
        ReleaseStorage();
        begin_ = other.begin_;
        end_ = other.end_;
        capEnd_ = other.capEnd_;
        other.MakeSentinel();
    }
    return *this;
}

template <class S, class Storage>
void GrowableString<S, Storage>::CopyIntoEmpty(const char* first, const char* last) {
    assert(first <= last && UsesSentinel());
    size_t count = static_cast<size_t>(last - first);
    // Bypasses the growth rule: three characters get 4 bytes of storage, where an append would
    // make room for eight characters.
    if (count != 0) StringOps<S>::Reallocate(Self(), count, 0, first, count);
}

template <class S, class Storage>
S GrowableString<S, Storage>::FromRange(const char* first, const char* last) {
    S s;
    s.CopyIntoEmpty(first, last);
    return s;
}

template <class S, class Storage>
S& GrowableString<S, Storage>::AssignRange(const char* first, const char* last) {
    StringOps<S>::AssignRange(Self(), first, last);
    return Self();
}

template <class S, class Storage>
S& GrowableString<S, Storage>::AppendRange(const char* first, const char* last) {
    StringOps<S>::AppendRange(Self(), first, last);
    return Self();
}

template <class S, class Storage>
S& GrowableString<S, Storage>::AppendUtf8(uint32_t codePoint) {
    StringOps<S>::AppendUtf8(Self(), codePoint);
    return Self();
}

// Reserve(3) on "hello" cuts it to "hel" and moves it to a 4-byte block, so pointers into the old
// text become invalid.
template <class S, class Storage>
S& GrowableString<S, Storage>::Reserve(size_t n) {
    StringOps<S>::ReserveExactly(Self(), n);
    return Self();
}

template <class S, class Storage>
S& GrowableString<S, Storage>::Resize(size_t n) {
    StringOps<S>::ResizeGrowing(Self(), n);
    return Self();
}

template <class S, class Storage>
S& GrowableString<S, Storage>::AppendFormatV(const char* fmt, va_list args) {
    // StringOps formats from copies of `args`, because a second attempt may follow once the string
    // has grown. The caller still ends its own list.
    StringOps<S>::AppendFormatV(Self(), vsnprintf, fmt, args);
    return Self();
}

template <class S, class Storage>
S& GrowableString<S, Storage>::AppendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return Self();
}

template <class S, class Storage>
S& GrowableString<S, Storage>::Format(const char* fmt, ...) {
    // The old text is dropped before formatting, so no argument may point into this string.
    end_ = begin_;
    // The sentinel is read-only and already 0.
    if (!UsesSentinel()) *end_ = 0;
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return Self();
}

// The member bodies are visible only in this file, so a further storage kind needs its own
// instantiation here.
template class GrowableString<String, HeapTextStorage>;
template class GrowableString<PooledString, PooledTextStorage>;

// `bytes` already includes the terminator. A null result becomes std::bad_alloc in
// StringOps::NewStorage.
char* HeapTextStorage::Allocate(size_t bytes) {
    return static_cast<char*>(MemAlloc(bytes));
}

void HeapTextStorage::Free(char* storage) {
    MemFree(storage);
}

char* PooledTextStorage::Allocate(size_t bytes) {
    return static_cast<char*>(AllocPooledBuffer(bytes));
}

void PooledTextStorage::Free(char* storage) {
    PoolFree(storage);
}

String& String::ReserveAtLeast(size_t n) {
    size_t m = n > Length() ? n : Length();
    // Reserve sets an exact capacity, so without this test a string with room for 20 characters
    // would shrink when asked for 10.
    if (m > Capacity()) Reserve(m);
    return *this;
}

PooledString& PooledString::operator=(const PooledString& other) {
    // Copies into the storage this string already has and grows only if the text does not fit,
    // unlike move assignment, which frees it.
    if (this != &other) AssignRange(other.begin_, other.end_);
    return *this;
}

PooledString& PooledString::AppendHexByte(uint8_t value) {
    return AppendFormat("%02X", value);
}

String StringPrintf(const char* fmt, ...) {
    String s;
    // The format's length is a first guess at the result's: "%d items" reserves 8 characters,
    // enough for "12 items" in one pass. Longer results make AppendFormatV grow the string and
    // format again.
    s.Reserve(strlen(fmt));
    va_list args;
    va_start(args, fmt);
    s.AppendFormatV(fmt, args);
    va_end(args);
    return s;
}

String ConcatCStringAndString(const char* text, const StringBase& tail) {
    size_t head = strlen(text);
    String s;
    // With the full length reserved neither append reallocates, and "ab" plus "cde" ends with
    // capacity 5 rather than the growth rule's 8.
    s.Reserve(head + tail.Length());
    s.AppendRange(text, text + head);
    s.AppendRange(tail.Begin(), tail.End());
    return s;
}

}  // namespace kel

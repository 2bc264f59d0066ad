// Heap and pooled strings, the shared empty sentinel and the helpers that
// build a new String. The algorithms live in string_ops.h, shared with the other kinds.
#include "core/text/string.h"

#include <cstdio>
#include <utility>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"
#include "core/text/string_ops.h"

namespace kel {

const char EmptyStringSentinel[1] = {0};

bool StringBase::EqualsCString(const char* text) const {
    assert(text != nullptr);
    size_t length = strlen(text);
    return length == Length() && (length == 0 || memcmp(begin_, text, length) == 0);
}

void StringBase::EraseTail(char*& end, char* to, char* from) {
    assert(to < from && from <= end);
    // The terminator moves with the tail.
    memmove(to, from, static_cast<size_t>(end - from) + 1);
    end -= from - to;
}

char* String::AllocateStorage(size_t bytes) {
    return static_cast<char*>(MemAlloc(bytes));
}

void String::ReleaseStorage() {
    if (HoldsStorage()) MemFree(begin_);
}

String::String(String&& other) noexcept : StringBase(other.begin_, other.end_, other.capEnd_) {
    other.MakeSentinel();
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        ReleaseStorage();
        begin_ = other.begin_;
        end_ = other.end_;
        capEnd_ = other.capEnd_;
        other.MakeSentinel();
    }
    return *this;
}

String String::FromRange(const char* first, const char* last) {
    assert(first <= last);
    String s;
    size_t count = static_cast<size_t>(last - first);
    if (count != 0) StringOps<String>::Reallocate(s, count, 0, first, count);
    return s;
}

String String::FromCString(const char* text) {
    return FromRange(text, text + strlen(text));
}

String& String::AssignRange(const char* first, const char* last) {
    StringOps<String>::AssignRange(*this, first, last);
    return *this;
}

String& String::AssignCString(const char* text) {
    return AssignRange(text, text + strlen(text));
}

String& String::AppendRange(const char* first, const char* last) {
    StringOps<String>::AppendRange(*this, first, last);
    return *this;
}

String& String::AppendCString(const char* text) {
    return AppendRange(text, text + strlen(text));
}

String& String::PushBack(char ch) {
    return AppendRange(&ch, &ch + 1);
}

String& String::AppendUtf8(uint32_t codePoint) {
    StringOps<String>::AppendUtf8(*this, codePoint);
    return *this;
}

String& String::Reserve(size_t n) {
    StringOps<String>::ReserveExactly(*this, n);
    return *this;
}

String& String::ReserveAtLeast(size_t n) {
    size_t m = n > Length() ? n : Length();
    if (m > Capacity()) Reserve(m);
    return *this;
}

String& String::Resize(size_t n) {
    StringOps<String>::ResizeGrowing(*this, n);
    return *this;
}

String& String::AppendFormatV(const char* fmt, va_list args) {
    StringOps<String>::AppendFormatV(*this, vsnprintf, fmt, args);
    return *this;
}

String& String::AppendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return *this;
}

String& String::Format(const char* fmt, ...) {
    end_ = begin_;
    if (!UsesSentinel()) *end_ = 0;
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return *this;
}

char* PooledString::AllocateStorage(size_t bytes) {
    return static_cast<char*>(AllocPooledBuffer(bytes));
}

void PooledString::ReleaseStorage() {
    if (HoldsStorage()) PoolFree(begin_);
}

PooledString::PooledString(const PooledString& other) : PooledString() {
    size_t count = other.Length();
    if (count != 0) StringOps<PooledString>::Reallocate(*this, count, 0, other.begin_, count);
}

PooledString::PooledString(PooledString&& other) noexcept
    : StringBase(other.begin_, other.end_, other.capEnd_) {
    other.MakeSentinel();
}

PooledString& PooledString::operator=(const PooledString& other) {
    if (this != &other) AssignRange(other.begin_, other.end_);
    return *this;
}

PooledString& PooledString::operator=(PooledString&& other) noexcept {
    if (this != &other) {
        ReleaseStorage();
        begin_ = other.begin_;
        end_ = other.end_;
        capEnd_ = other.capEnd_;
        other.MakeSentinel();
    }
    return *this;
}

PooledString PooledString::FromRange(const char* first, const char* last) {
    assert(first <= last);
    PooledString s;
    size_t count = static_cast<size_t>(last - first);
    if (count != 0) StringOps<PooledString>::Reallocate(s, count, 0, first, count);
    return s;
}

PooledString PooledString::FromCString(const char* text) {
    return FromRange(text, text + strlen(text));
}

PooledString& PooledString::AssignRange(const char* first, const char* last) {
    StringOps<PooledString>::AssignRange(*this, first, last);
    return *this;
}

PooledString& PooledString::AssignCString(const char* text) {
    return AssignRange(text, text + strlen(text));
}

PooledString& PooledString::AppendRange(const char* first, const char* last) {
    StringOps<PooledString>::AppendRange(*this, first, last);
    return *this;
}

PooledString& PooledString::AppendCString(const char* text) {
    return AppendRange(text, text + strlen(text));
}

PooledString& PooledString::PushBack(char ch) {
    return AppendRange(&ch, &ch + 1);
}

PooledString& PooledString::AppendUtf8(uint32_t codePoint) {
    StringOps<PooledString>::AppendUtf8(*this, codePoint);
    return *this;
}

PooledString& PooledString::AppendHexByte(uint8_t value) {
    return AppendFormat("%02X", value);
}

PooledString& PooledString::Reserve(size_t n) {
    StringOps<PooledString>::ReserveExactly(*this, n);
    return *this;
}

PooledString& PooledString::Resize(size_t n) {
    StringOps<PooledString>::ResizeGrowing(*this, n);
    return *this;
}

PooledString& PooledString::AppendFormatV(const char* fmt, va_list args) {
    StringOps<PooledString>::AppendFormatV(*this, vsnprintf, fmt, args);
    return *this;
}

PooledString& PooledString::AppendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return *this;
}

PooledString& PooledString::Format(const char* fmt, ...) {
    end_ = begin_;
    if (!UsesSentinel()) *end_ = 0;
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
    return *this;
}

String StringPrintf(const char* fmt, ...) {
    String s;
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
    s.Reserve(head + tail.Length());
    s.AppendRange(text, text + head);
    s.AppendRange(tail.Begin(), tail.End());
    return s;
}

}  // namespace kel

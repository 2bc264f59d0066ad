// Text, number and sorted-pair helpers.
#include "platform/text_utils.h"

#include <cassert>
#include <cstring>
#include <mutex>

#include "core/memory/memory_manager.h"

namespace kel {

// Byte search, code point counting, integer formatting and word splitting keep no state between
// calls. SortedPairVector finds keys by binary search in one contiguous array, and
// VertexLayoutTable puts a single process-wide instance of it behind a mutex. Layout calls that
// take an attribute list hash it and go on through the calls that take a hash, which take the
// lock.
int64_t FindText(const StringBase& text, const char* needle, size_t from, size_t needleLength) {
    return FindText(std::string_view(text.Begin(), text.Length()), needle, from, needleLength);
}

int64_t FindText(std::string_view text, const char* needle, size_t from, size_t needleLength) {
    const size_t size = text.size();
    // Testing from first means size - from cannot wrap; the second test then rejects a needle
    // longer than what is left.
    if (from > size || needleLength > size - from) return -1;
    if (needleLength == 0) return static_cast<int64_t>(from);
    const char* begin = text.data();
    for (size_t i = from; i + needleLength <= size; ++i)
        if (std::memcmp(begin + i, needle, needleLength) == 0) return static_cast<int64_t>(i);
    return -1;
}

// Counts one for each step by which the decoder moves position forward; an empty text gives 1, for
// the terminating 0 alone.
size_t CountUtf8CodePoints(const char* text, size_t length) {
    size_t count = 0;
    size_t position = 0;
    while (position < length) {
        size_t before = position;
        DecodeUtf8CodePoint(text, position, length);
        if (position == before) break;  // cannot happen below the limit; never loop
        ++count;
    }
    return count + 1;
}

// Fills the buffer from the back, lowest digit first. For -255 in radix 16, F goes to 30 and 29
// and the minus to 28, so length is 32 - 28 - 1 = 3.
const char* FormatInteger(char (&buffer)[32], size_t& length, int64_t value, int radix) {
    assert(radix >= 2 && radix <= 36);
    assert(length == 32);
    buffer[31] = 0;
    size_t start = 31;
    // The magnitude as unsigned, so the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Running once before the test gives the value 0 its one digit; stopping at start 1 leaves
    // slot 0 for a minus sign.
    do {
        uint64_t digit = magnitude % static_cast<uint64_t>(radix);
        buffer[--start] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0 && start > 1);
    if (value < 0) buffer[--start] = '-';
    length = 32 - start - 1;
    return buffer + start;
}

size_t SplitWords(TokenList& tokens, const char* text, const char* separators) {
    tokens.clear();
    if (tokens.capacity() < 4) tokens.reserve(4);
    // strchr also finds the terminating 0, so the loops test *p first; without that, skipping
    // separators would run past the end of the text.
    auto isSeparator = [separators](char c) { return std::strchr(separators, c) != nullptr; };
    const char* p = text;
    while (*p) {
        while (*p && isSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !isSeparator(*p)) ++p;
        // The run is empty only when separators end the text, and the outer loop then stops.
        if (p == start) continue;
        tokens.emplace_back();
        tokens.back().AppendRange(start, p);
    }
    return tokens.size();
}

SortedPairVector::~SortedPairVector() {
    if (pairs_ != nullptr) MemFree(pairs_);
}

// The caller picks the index that keeps the keys sorted and unique, normally from EqualRange; only
// its upper bound is asserted here. Capacity goes 0, 1, 2, 4, 8.
void SortedPairVector::InsertAt(size_t index, Pair pair) {
    assert(index <= size_);
    if (size_ == capacity_) {
        size_t grown = capacity_ == 0 ? 1 : capacity_ * 2;
        auto* fresh = static_cast<Pair*>(MemAlloc(grown * sizeof(Pair)));
        if (size_ != 0) std::memcpy(fresh, pairs_, size_ * sizeof(Pair));
        if (pairs_ != nullptr) MemFree(pairs_);
        pairs_ = fresh;
        capacity_ = grown;
    }
    std::memmove(pairs_ + index + 1, pairs_ + index, (size_ - index) * sizeof(Pair));
    pairs_[index] = pair;
    ++size_;
}

void SortedPairVector::EraseAt(size_t index) {
    assert(index < size_);
    std::memmove(pairs_ + index, pairs_ + index + 1, (size_ - index - 1) * sizeof(Pair));
    --size_;
}

// A lower-bound search. With keys 10, 20, 30, key 20 gives {1, 2} and key 25 gives {2, 2}: an
// empty range whose start is where the key would be inserted.
std::pair<size_t, size_t> SortedPairVector::EqualRange(uint32_t key) const {
    size_t low = 0, high = size_;
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (pairs_[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    size_t end = low < size_ && pairs_[low].key == key ? low + 1 : low;
    return {low, end};
}

void* SortedPairVector::Find(uint32_t key) const {
    auto [first, last] = EqualRange(key);
    return first != last ? pairs_[first].value : nullptr;
}

bool SortedPairVector::Insert(uint32_t key, void* value) {
    auto [first, last] = EqualRange(key);
    if (first != last) return false;
    InsertAt(first, Pair{key, value});
    return true;
}

namespace {

struct LayoutTable {
    std::mutex mutex;
    SortedPairVector pairs;
};

LayoutTable& Layouts() {
    static LayoutTable* table = new LayoutTable();  // geometry may outlive statics
    return *table;
}

}  // namespace

void VertexLayoutTable::Register(const IdStringRecord* records, size_t count, void* layout) {
    RegisterHash(HashIdStringList(records, count), layout);
}

void* VertexLayoutTable::Find(const IdStringRecord* records, size_t count) {
    return FindHash(HashIdStringList(records, count));
}

void VertexLayoutTable::Remove(const IdStringRecord* records, size_t count) {
    RemoveHash(HashIdStringList(records, count));
}

void VertexLayoutTable::RegisterHash(uint32_t hash, void* layout) {
    LayoutTable& t = Layouts();
    // The lock covers search and change together, because another thread's insertion would make
    // the index in first stale.
    std::lock_guard<std::mutex> lock(t.mutex);
    auto [first, last] = t.pairs.EqualRange(hash);
    if (first != last) {
        // The first layout stays; an entry left empty by a removal is refilled.
        if (t.pairs[first].value != nullptr) return;
        // Taking the empty entry out leaves first as the right place for the new one, so no second
        // search is needed.
        t.pairs.EraseAt(first);
    }
    t.pairs.InsertAt(first, {hash, layout});
}

void* VertexLayoutTable::FindHash(uint32_t hash) {
    LayoutTable& t = Layouts();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.pairs.Find(hash);
}

// A stored layout is erased, though not freed, an unknown hash gets a null entry, and an entry
// that is already null stays as it is.
void VertexLayoutTable::RemoveHash(uint32_t hash) {
    LayoutTable& t = Layouts();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto [first, last] = t.pairs.EqualRange(hash);
    if (first == last) {
        t.pairs.InsertAt(first, {hash, nullptr});
        return;
    }
    if (t.pairs[first].value != nullptr) t.pairs.EraseAt(first);
}

// Entries with a null pointer are counted too.
size_t VertexLayoutTable::Size() {
    LayoutTable& t = Layouts();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.pairs.Size();
}

}  // namespace kel

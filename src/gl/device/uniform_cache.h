// A program's two uniform caches: name hash to location, and location to the
// last sixteen words sent there. Both are small open-addressed maps whose
// first entries live inside the map, so a small program sets uniforms without
// touching the heap. One thread at a time (the one that sets the uniforms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/containers/vector.h"

namespace kel {

// Keys are 64-bit; values are kept in insertion order, the first `kInline`
// of them in the map itself and the rest on the heap.
template <typename V, size_t kInline>
class InlineHashMap {
public:
    InlineHashMap() { Clear(); }
    InlineHashMap(const InlineHashMap&) = delete;
    InlineHashMap& operator=(const InlineHashMap&) = delete;

    // The value of the key, or null.
    V* Find(uint64_t key) {
        const uint32_t* slots = Slots();
        for (size_t at = Mix(key) & (slotCount_ - 1);; at = (at + 1) & (slotCount_ - 1)) {
            const uint32_t index = slots[at];
            if (index == 0) return nullptr;
            Node& node = NodeAt(index - 1);
            if (node.key == key) return &node.value;
        }
    }

    // Adds the key, which must be absent; the returned value is valid until
    // the next insertion.
    V& Insert(uint64_t key, const V& value) {
        if ((count_ + 1) * 2 > slotCount_) Grow();
        if (count_ < kInline) {
            inline_[count_] = Node{key, value};
        } else {
            heapNodes_.PushBack(Node{key, value});
        }
        ++count_;
        Place(key, static_cast<uint32_t>(count_));
        return NodeAt(count_ - 1).value;
    }

    // Forgets every entry; the heap part is given back.
    void Clear() {
        count_ = 0;
        heapNodes_ = Vector<Node>();
        heapSlots_ = Vector<uint32_t>();
        slotCount_ = kInline * 2;
        std::memset(inlineSlots_, 0, sizeof(inlineSlots_));
    }

    size_t Size() const { return count_; }
    bool OnHeap() const { return !heapNodes_.Empty() || !heapSlots_.Empty(); }

private:
    struct Node {
        uint64_t key;
        V value;
    };

    static size_t Mix(uint64_t key) {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<size_t>(key);
    }
    uint32_t* Slots() { return heapSlots_.Empty() ? inlineSlots_ : heapSlots_.Data(); }
    Node& NodeAt(size_t i) { return i < kInline ? inline_[i] : heapNodes_[i - kInline]; }
    void Place(uint64_t key, uint32_t index) {
        uint32_t* slots = Slots();
        size_t at = Mix(key) & (slotCount_ - 1);
        while (slots[at] != 0) at = (at + 1) & (slotCount_ - 1);
        slots[at] = index;
    }
    void Grow() {
        slotCount_ *= 2;
        Vector<uint32_t> bigger;
        bigger.Reserve(slotCount_);
        for (size_t i = 0; i < slotCount_; ++i) bigger.PushBack(0);
        heapSlots_ = static_cast<Vector<uint32_t>&&>(bigger);
        for (size_t i = 0; i < count_; ++i) Place(NodeAt(i).key, static_cast<uint32_t>(i + 1));
    }

    Node inline_[kInline];
    uint32_t inlineSlots_[kInline * 2];
    Vector<Node> heapNodes_;
    Vector<uint32_t> heapSlots_;
    size_t slotCount_ = kInline * 2;
    size_t count_ = 0;
};

// Name hash to location (-1 kept too, so a missing uniform is asked once).
using UniformLocationCache = InlineHashMap<int32_t, 32>;

// The last words sent to one location: a vec4 array element per four words.
struct UniformWords {
    uint32_t words[16];
};
using UniformValueCache = InlineHashMap<UniformWords, 128>;

// The pattern a new value entry starts with, so the first real value differs.
constexpr uint32_t kUnsetUniformWord = 0xDDDDDDDDu;

namespace UniformCache {
// Compares `count` words from `location` on with the cache and stores them;
// true when any word differed. `flag` false packs counts that are multiples
// of three (but not four) as vec3s, one per four-word slot.
bool Update(UniformValueCache& cache, int32_t location, uint32_t count, const uint32_t* words, bool flag);
}  // namespace UniformCache

}  // namespace kel

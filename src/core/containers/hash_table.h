// Chained hash tables: one node layout (key, value, link last), one bucket
// layout (bucket count + 1 entries, the last all ones so iteration needs no
// bounds check) and one rehash policy over a fixed table of 256 primes. Integer
// and address keys hash to themselves; the bucket is the key modulo a prime.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/memory_manager.h"

namespace kel {

inline constexpr uint32_t kHashPrimeCount = 256;

// Ascending; each entry past 953 is 7 to 9 percent above the one before. The
// last prime below 2^32 stands once more after the table, so a search for any
// 32-bit number finds an entry.
inline constexpr uint32_t kHashPrimes[kHashPrimeCount + 1] = {
    2u,          3u,          5u,          7u,          11u,         13u,         17u,         19u,
    23u,         29u,         31u,         37u,         41u,         43u,         47u,         53u,
    59u,         61u,         67u,         71u,         73u,         79u,         83u,         89u,
    97u,         103u,        109u,        113u,        127u,        137u,        139u,        149u,
    157u,        167u,        179u,        193u,        199u,        211u,        227u,        241u,
    257u,        277u,        293u,        313u,        337u,        359u,        383u,        409u,
    439u,        467u,        503u,        541u,        577u,        619u,        661u,        709u,
    761u,        823u,        887u,        953u,        1031u,       1109u,       1201u,       1291u,
    1399u,       1511u,       1619u,       1747u,       1889u,       2029u,       2203u,       2377u,
    2579u,       2777u,       3011u,       3251u,       3511u,       3797u,       4111u,       4441u,
    4813u,       5197u,       5623u,       6079u,       6569u,       7103u,       7687u,       8311u,
    8999u,       9719u,       10513u,      11369u,      12289u,      13291u,      14387u,      15551u,
    16811u,      18181u,      19661u,      21269u,      22993u,      24877u,      26891u,      29101u,
    31469u,      34019u,      36781u,      39779u,      43019u,      46523u,      50311u,      54409u,
    58889u,      63647u,      68819u,      74441u,      80489u,      87041u,      94151u,      101797u,
    110119u,     119057u,     128761u,     139267u,     150587u,     162853u,     176123u,     190471u,
    205981u,     222773u,     240899u,     260527u,     281747u,     304709u,     329519u,     356351u,
    385379u,     416797u,     450719u,     487447u,     527143u,     570077u,     616513u,     666733u,
    721043u,     779791u,     843299u,     912007u,     986281u,     1066619u,    1153511u,    1247447u,
    1349059u,    1458971u,    1577801u,    1706311u,    1845307u,    1995611u,    2158171u,    2333993u,
    2524087u,    2729717u,    2952097u,    3192499u,    3452543u,    3733787u,    4037923u,    4366837u,
    4722539u,    5107231u,    5523247u,    5973133u,    6459683u,    6985871u,    7554929u,    8170307u,
    8835833u,    9555569u,    10333931u,   11175691u,   12086047u,   13070507u,   14135189u,   15286589u,
    16531789u,   17878403u,   19334717u,   20909657u,   22612879u,   24454841u,   26446829u,   28601093u,
    30930833u,   33450359u,   36175121u,   39121807u,   42308527u,   45754879u,   49481827u,   53512441u,
    57871379u,   62585363u,   67683353u,   73196597u,   79158917u,   85606949u,   92580149u,   100121423u,
    108276937u,  117096851u,  126635077u,  136950293u,  148105777u,  160169951u,  173216807u,  187326487u,
    202585381u,  219087269u,  236933309u,  256233053u,  277104869u,  299676887u,  324087437u,  350486441u,
    379035823u,  409910723u,  443300549u,  479410237u,  518461313u,  560693261u,  606365311u,  655757681u,
    709173371u,  766940047u,  829412249u,  896973167u,  970037401u,  1049053151u, 1134505261u, 1226917987u,
    1326858349u, 1434939551u, 1551824479u, 1678230523u, 1814933173u, 1962771131u, 2122651411u, 2295555037u,
    2482542659u, 2684761711u, 2903452723u, 3139957573u, 3395727301u, 3672331043u, 3971465947u, 4294967291u,
    4294967291u,
};

// The smallest table prime >= n; the last prime for anything above it.
constexpr uint32_t HashPrimeAtLeast(uint64_t n) {
    uint32_t lo = 0, hi = kHashPrimeCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (kHashPrimes[mid] < n)
            lo = mid + 1;
        else
            hi = mid;
    }
    return kHashPrimes[lo];
}

// The largest table prime <= n; 0 below 2, where there is none.
constexpr uint32_t HashPrimeAtMost(uint64_t n) {
    if (n < 2) return 0;
    uint32_t lo = 0, hi = kHashPrimeCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (kHashPrimes[mid] <= n)
            lo = mid + 1;
        else
            hi = mid;
    }
    return kHashPrimes[lo - 1];
}

// When to grow and to what. Arithmetic is 32-bit, as the tables never hold
// more than 2^32 elements.
struct HashRehashPolicy {
    float maxLoad = 1.0f;
    float growth = 2.0f;
    uint32_t nextResize = 0;  // element count up to which no check is needed

    struct Decision {
        bool rehash;
        uint32_t bucketCount;
    };

    // Whether adding `adding` elements needs a larger bucket array, and which.
    // A table of one bucket (the shared empty array) counts as having none.
    Decision NeedRehash(uint64_t bucketCount, uint64_t elementCount, uint64_t adding);
    // The smallest table prime >= n; moves the threshold to match it.
    uint32_t NextBucketCount(uint64_t n);
    static uint32_t PrevBucketCount(uint64_t n) { return HashPrimeAtMost(n); }
};

// The one empty bucket array all empty tables share: {null, all ones}. Never
// written, never freed; not const so that an empty table can be constant-
// initialised with its address.
extern void* gEmptyHashBuckets[2];

// n + 1 bucket pointers from MemAllocAlign8: n null, then the all-ones end
// entry. Null when the heap is out.
void** AllocBucketArray(uint64_t n);

// Mixes a float into a seed; both zeros and NaN hash as 0.
void HashCombineFloat(uint64_t& seed, float value);

template <typename K, typename V>
struct HashNode {
    K key;
    V value;
    HashNode* next;
};

// A set's node: no value.
template <typename K>
struct HashNode<K, void> {
    K key;
    HashNode* next;
};

template <typename K>
inline uint64_t HashKeyOf(K key) {
    if constexpr (std::is_pointer_v<K>)
        return reinterpret_cast<uintptr_t>(key);
    else
        return static_cast<uint64_t>(key);
}

// The operations every kind of table shares. `Derived` says where nodes and
// bucket arrays come from:
//   Node* TakeNode();             null when the heap is out
//   void GiveNode(Node*);
//   Node** TakeBuckets(uint64_t); n null entries and the end entry, or null
//   void GiveBuckets(Node**);     only for arrays of more than one bucket
//   bool Refuses() const;         true when no further node may be added
// Not thread-safe: a table is used by one thread or under its owner's lock.
template <typename K, typename V, typename Derived>
class HashTableBase {
public:
    using Node = HashNode<K, V>;
    static_assert(std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>,
                  "keys are integers or addresses; text keys are hashed by their owner");
    static_assert(alignof(Node) <= 16, "heap nodes are 16-byte aligned");

    struct InsertResult {
        Node* node;  // null only when a capped table refused the key
        uint64_t bucket;
        bool inserted;
    };

    template <bool Const>
    class IteratorT {
    public:
        using NodeRef = std::conditional_t<Const, const Node&, Node&>;
        using NodePtr = std::conditional_t<Const, const Node*, Node*>;

        IteratorT() = default;
        IteratorT(Node* node, Node* const* bucket) : node_(node), bucket_(bucket) {}
        NodeRef operator*() const { return *node_; }
        NodePtr operator->() const { return node_; }
        IteratorT& operator++() {
            node_ = node_->next;
            if (node_ == nullptr) {
                // The all-ones end entry stops the walk over empty buckets.
                do ++bucket_;
                while (*bucket_ == nullptr);
                node_ = *bucket_;
            }
            return *this;
        }
        bool operator==(const IteratorT& other) const { return node_ == other.node_; }

    private:
        Node* node_ = nullptr;
        Node* const* bucket_ = nullptr;
    };
    using Iterator = IteratorT<false>;
    using ConstIterator = IteratorT<true>;

    HashTableBase(const HashTableBase&) = delete;
    HashTableBase& operator=(const HashTableBase&) = delete;

    uint64_t Size() const { return elementCount_; }
    bool Empty() const { return elementCount_ == 0; }
    uint64_t BucketCount() const { return bucketCount_; }
    const HashRehashPolicy& RehashPolicy() const { return policy_; }
    uint64_t BucketOf(K key) const { return HashKeyOf(key) % static_cast<uint32_t>(bucketCount_); }

    Node* Find(K key) const {
        for (Node* node = Buckets()[BucketOf(key)]; node != nullptr; node = node->next)
            if (node->key == key) return node;
        return nullptr;
    }

    // The node of `key`, inserted with a value-initialised value when absent.
    InsertResult FindOrInsert(K key) {
        uint64_t bucket = BucketOf(key);
        for (Node* node = Buckets()[bucket]; node != nullptr; node = node->next)
            if (node->key == key) return {node, bucket, false};
        if (Self().Refuses()) return {nullptr, bucket, false};
        Node* node = MakeNode(key);
        bucket = PrepareInsert(node, key);
        node->next = Buckets()[bucket];
        Buckets()[bucket] = node;
        ++elementCount_;
        return {node, bucket, true};
    }

    // Multimap insertion: always a new node, placed right behind the first node
    // of an equal key so that equal keys stay together. Null when refused.
    Node* Insert(K key) {
        if (Self().Refuses()) return nullptr;
        Node* node = MakeNode(key);
        uint64_t bucket = PrepareInsert(node, key);
        Node** link = &Buckets()[bucket];
        while (*link != nullptr && !((*link)->key == key)) link = &(*link)->next;
        if (*link != nullptr) link = &(*link)->next;
        node->next = *link;
        *link = node;
        ++elementCount_;
        return node;
    }

    // Removes every node of `key` (their values destroyed, so shared references
    // are released); answers how many there were.
    uint64_t EraseKey(K key) {
        Node** link = &Buckets()[BucketOf(key)];
        while (*link != nullptr && !((*link)->key == key)) link = &(*link)->next;
        uint64_t erased = 0;
        while (*link != nullptr && (*link)->key == key) {
            Node* node = *link;
            *link = node->next;
            --elementCount_;
            ++erased;
            DestroyNode(node);
        }
        return erased;
    }

    // Moves every node to a new array of n buckets; chains come out reversed.
    void Rehash(uint64_t n) {
        assert(n >= 2 && n <= UINT32_MAX);
        Node** fresh = Self().TakeBuckets(n);
        if (fresh == nullptr) throw std::bad_alloc();
        for (uint64_t i = 0; i < bucketCount_; ++i) {
            Node* node = Buckets()[i];
            while (node != nullptr) {
                Node* next = node->next;
                uint64_t bucket = HashKeyOf(node->key) % static_cast<uint32_t>(n);
                node->next = fresh[bucket];
                fresh[bucket] = node;
                node = next;
            }
        }
        if (bucketCount_ > 1) Self().GiveBuckets(Buckets());
        SetBuckets(fresh);
        bucketCount_ = n;
    }

    // Adopts `policy` (its threshold should be 0, so the next insertion
    // recomputes it) and grows at once when the elements already held need it.
    // `policy` itself receives the threshold of the bucket count it implies.
    void SetRehashPolicy(HashRehashPolicy& policy) {
        assert(policy.nextResize == 0);
        policy_ = policy;
        uint32_t count = policy.NextBucketCount(static_cast<uint64_t>(elementCount_ / policy.maxLoad));
        if (bucketCount_ < count) Rehash(count);
    }

    // Destroys every value and gives every node back; the bucket array stays.
    void ReleaseChains() {
        for (uint64_t i = 0; i < bucketCount_; ++i) {
            Node* node = Buckets()[i];
            if (node == nullptr) continue;  // the shared empty array is never written
            Buckets()[i] = nullptr;
            while (node != nullptr) {
                Node* next = node->next;
                DestroyNode(node);
                node = next;
            }
        }
        elementCount_ = 0;
    }

    Iterator begin() { return First<Iterator>(); }
    Iterator end() { return Iterator(EndMarker(), Buckets() + bucketCount_); }
    ConstIterator begin() const { return First<ConstIterator>(); }
    ConstIterator end() const { return ConstIterator(EndMarker(), Buckets() + bucketCount_); }

protected:
    constexpr HashTableBase() = default;
    ~HashTableBase() = default;

    static Node* EndMarker() { return reinterpret_cast<Node*>(~uintptr_t{0}); }
    static Node** FillBuckets(void** array, uint64_t n) {
        if (array == nullptr) return nullptr;
        Node** buckets = reinterpret_cast<Node**>(array);
        for (uint64_t i = 0; i < n; ++i) buckets[i] = nullptr;
        buckets[n] = EndMarker();
        return buckets;
    }

    template <typename... Args>
    Node* MakeNode(K key, Args&&... args) {
        Node* node = Self().TakeNode();
        if (node == nullptr) throw std::bad_alloc();
        new (&node->key) K(key);
        if constexpr (!std::is_void_v<V>) {
            try {
                new (&node->value) V(std::forward<Args>(args)...);
            } catch (...) {
                Self().GiveNode(node);
                throw;
            }
        }
        node->next = nullptr;
        return node;
    }

    void DestroyNode(Node* node) {
        if constexpr (!std::is_void_v<V>) node->value.~V();
        Self().GiveNode(node);
    }

    Node** Buckets() const { return reinterpret_cast<Node**>(buckets_); }
    void SetBuckets(Node** buckets) { buckets_ = reinterpret_cast<void**>(buckets); }

    void** buckets_ = gEmptyHashBuckets;
    uint64_t bucketCount_ = 1;
    uint64_t elementCount_ = 0;
    HashRehashPolicy policy_;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    // Grows the table for one more node when the policy asks; the new node goes
    // back if the new bucket array cannot be had. Answers the key's bucket.
    uint64_t PrepareInsert(Node* node, K key) {
        uint32_t threshold = policy_.nextResize;
        HashRehashPolicy::Decision decision = policy_.NeedRehash(bucketCount_, elementCount_, 1);
        if (decision.rehash) {
            try {
                Rehash(decision.bucketCount);
            } catch (...) {
                policy_.nextResize = threshold;
                DestroyNode(node);
                throw;
            }
        }
        return BucketOf(key);
    }

    template <typename It>
    It First() const {
        Node* const* bucket = Buckets();
        while (*bucket == nullptr) ++bucket;
        return It(*bucket, bucket);
    }
};

// A table whose nodes come from MemAlloc and whose bucket arrays come from
// AllocBucketArray; all freed with MemFree. Starts as the shared empty table.
template <typename K, typename V>
class HashTable : public HashTableBase<K, V, HashTable<K, V>> {
    using Base = HashTableBase<K, V, HashTable<K, V>>;
    friend Base;

public:
    using typename Base::Node;

    // Constant-initialisable, so static tables are usable before any initialiser.
    constexpr HashTable() = default;
    ~HashTable() { ClearAndFree(); }

    // Same bucket count, and every chain copied in order.
    HashTable(const HashTable& other) {
        this->policy_ = other.policy_;
        if (other.elementCount_ == 0) {
            this->policy_.nextResize = 0;
            return;
        }
        Node** buckets = this->FillBuckets(AllocBucketArray(other.bucketCount_), other.bucketCount_);
        if (buckets == nullptr) throw std::bad_alloc();
        this->SetBuckets(buckets);
        this->bucketCount_ = other.bucketCount_;
        try {
            for (uint64_t i = 0; i < other.bucketCount_; ++i) {
                Node** tail = &buckets[i];
                for (const Node* node = other.Buckets()[i]; node != nullptr; node = node->next) {
                    Node* copy;
                    if constexpr (std::is_void_v<V>)
                        copy = this->MakeNode(node->key);
                    else
                        copy = this->MakeNode(node->key, node->value);
                    *tail = copy;
                    tail = &copy->next;
                    ++this->elementCount_;
                }
            }
        } catch (...) {
            ClearAndFree();
            throw;
        }
    }

    HashTable(HashTable&& other) noexcept { Swap(other); }

    HashTable& operator=(const HashTable& other) {
        if (this != &other) {
            HashTable copy(other);
            Swap(copy);
        }
        return *this;
    }

    HashTable& operator=(HashTable&& other) noexcept {
        if (this != &other) {
            ClearAndFree();
            Swap(other);
        }
        return *this;
    }

    void Swap(HashTable& other) noexcept {
        std::swap(this->buckets_, other.buckets_);
        std::swap(this->bucketCount_, other.bucketCount_);
        std::swap(this->elementCount_, other.elementCount_);
        std::swap(this->policy_, other.policy_);
    }

    // Frees every node and the bucket array, leaving the shared empty table.
    void ClearAndFree() {
        this->ReleaseChains();
        if (this->bucketCount_ > 1) MemFree(this->buckets_);
        this->buckets_ = gEmptyHashBuckets;
        this->bucketCount_ = 1;
        this->policy_.nextResize = 0;
    }

    // The name the teardown code knows it by.
    void Destroy() { ClearAndFree(); }

private:
    Node* TakeNode() { return static_cast<Node*>(MemAlloc(sizeof(Node))); }
    void GiveNode(Node* node) { MemFree(node); }
    Node** TakeBuckets(uint64_t n) { return reinterpret_cast<Node**>(AllocBucketArray(n)); }
    void GiveBuckets(Node** buckets) { MemFree(buckets); }
    bool Refuses() const { return false; }
};

// A set of keys, same rules as HashTable.
template <typename K>
using HashSet = HashTable<K, void>;

}  // namespace kel

// Ordered maps and sets on the program's red-black tree. With InlineNodes > 0
// the nodes come from a block inside the object first and from the heap after
// that; such a map cannot be copied or moved.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "core/containers/rb_tree.h"
#include "core/memory/free_list_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {

template <typename K, typename V>
struct OrderedNode : RbNode {
    K key;
    V value;
};

template <typename K>
struct OrderedNode<K, void> : RbNode {
    K key;
};

namespace ordered_detail {

// Heap nodes: MemAlloc and MemFree.
template <typename Node, size_t InlineNodes>
class NodeSource {
public:
    void* Take() { return MemAlloc(sizeof(Node)); }
    void Give(void* node) { MemFree(node); }
    void GiveTree(RbNode* root) { RbTree::DestroyNodes(root); }
};

// Inline block first, then the heap.
template <typename Node, size_t InlineNodes>
requires(InlineNodes > 0) class NodeSource<Node, InlineNodes> {
public:
    NodeSource() { pool_.Init(block_, sizeof block_, sizeof(Node)); }
    NodeSource(const NodeSource&) = delete;
    NodeSource& operator=(const NodeSource&) = delete;
    void* Take() { return pool_.Allocate(); }
    void Give(void* node) { pool_.Release(node); }
    void GiveTree(RbNode* root) { pool_.ReleaseTree(root); }
    bool Owns(const void* node) const { return pool_.Owns(node); }

private:
    FreeListPool pool_;
    alignas(Node) unsigned char block_[InlineNodes * sizeof(Node)];
};

}  // namespace ordered_detail

// V = void makes a set. Compare is a strict weak order on K.
// Not thread-safe: used by one thread or under its owner's lock.
template <typename K, typename V, typename Compare = std::less<K>, size_t InlineNodes = 0>
class OrderedMap {
public:
    using Node = OrderedNode<K, V>;
    static_assert(alignof(Node) <= 16, "heap nodes are 16-byte aligned");

    template <bool Const>
    class IteratorT {
    public:
        using NodeRef = std::conditional_t<Const, const Node&, Node&>;
        using NodePtr = std::conditional_t<Const, const Node*, Node*>;

        IteratorT() = default;
        explicit IteratorT(RbNode* node) : node_(node) {}
        operator IteratorT<true>() const { return IteratorT<true>(node_); }
        NodeRef operator*() const { return *static_cast<Node*>(node_); }
        NodePtr operator->() const { return static_cast<Node*>(node_); }
        IteratorT& operator++() {
            node_ = RbTreeNext(node_);
            return *this;
        }
        IteratorT& operator--() {
            node_ = RbTreePrev(node_);
            return *this;
        }
        bool operator==(const IteratorT& other) const { return node_ == other.node_; }
        RbNode* Raw() const { return node_; }

    private:
        RbNode* node_ = nullptr;
    };
    using Iterator = IteratorT<false>;
    using ConstIterator = IteratorT<true>;

    struct InsertResult {
        Iterator position;
        bool inserted;
    };

    OrderedMap() = default;
    ~OrderedMap() { Clear(); }
    OrderedMap(const OrderedMap&) = delete;
    OrderedMap& operator=(const OrderedMap&) = delete;

    uint64_t Size() const { return tree_.count; }
    bool Empty() const { return tree_.count == 0; }
    const RbTree& Tree() const { return tree_; }

    Iterator begin() { return Iterator(tree_.header.left); }
    Iterator end() { return Iterator(&tree_.header); }
    ConstIterator begin() const { return ConstIterator(tree_.header.left); }
    ConstIterator end() const { return ConstIterator(const_cast<RbNode*>(&tree_.header)); }

    // The first element whose key is not below `key`.
    Iterator LowerBound(const K& key) const {
        return Iterator(FirstWhere([&](const K& k) { return !compare_(k, key); }));
    }

    // The first element whose key is above `key`.
    Iterator UpperBound(const K& key) const {
        return Iterator(FirstWhere([&](const K& k) { return compare_(key, k); }));
    }

    Iterator Find(const K& key) const {
        Iterator it = LowerBound(key);
        if (it.Raw() != Header() && !compare_(key, KeyOf(it.Raw()))) return it;
        return Iterator(Header());
    }

    bool Contains(const K& key) const { return Find(key).Raw() != Header(); }

    // The element of `key`, inserted (value-initialised, or built from `args`)
    // when absent.
    template <typename... Args>
    InsertResult FindOrInsert(const K& key, Args&&... args) {
        InsertionPoint at = InsertionPointOf(key);
        // The equal key, if any, is the in-order predecessor of the insertion point.
        RbNode* before = at.parent;
        if (at.goesLeft) before = at.parent == tree_.header.left ? nullptr : RbTreePrev(at.parent);
        if (before != nullptr && before != Header() && !compare_(KeyOf(before), key))
            return {Iterator(before), false};
        return {Iterator(Link(MakeNode(key, std::forward<Args>(args)...), at)), true};
    }

    // Multi-key insertion: always a new element, behind any equal keys.
    template <typename... Args>
    Iterator Insert(const K& key, Args&&... args) {
        InsertionPoint at = InsertionPointOf(key);
        return Iterator(Link(MakeNode(key, std::forward<Args>(args)...), at));
    }

    // Removes one element; answers the one after it.
    Iterator Erase(Iterator position) {
        RbNode* node = position.Raw();
        assert(node != Header());
        RbNode* next = RbTreeNext(node);
        RbTreeEraseAndRebalance(node, &tree_.header);
        --tree_.count;
        DestroyNode(node);
        return Iterator(next);
    }

    // Removes every element of `key`; answers how many there were.
    uint64_t EraseKey(const K& key) {
        Iterator it = LowerBound(key);
        Iterator last = UpperBound(key);
        uint64_t erased = 0;
        while (it != last) {
            it = Erase(it);
            ++erased;
        }
        return erased;
    }

    void Clear() {
        RbNode* root = tree_.header.parent;
        if constexpr (std::is_trivially_destructible_v<K> &&
                      (std::is_void_v<V> || std::is_trivially_destructible_v<V>)) {
            source_.GiveTree(root);
        } else {
            DestroyTree(root);
        }
        tree_.Reset();
    }

    // Where the nodes come from; tests ask an inline source whether it owns a node.
    const auto& Nodes() const { return source_; }

private:
    // Where a new node of some key is linked: below `parent`, on the left or the right.
    struct InsertionPoint {
        RbNode* parent;
        bool goesLeft;
    };

    static const K& KeyOf(const RbNode* node) { return static_cast<const Node*>(node)->key; }
    RbNode* Header() const { return const_cast<RbNode*>(&tree_.header); }

    // The leftmost node whose key satisfies `atOrAfter`, a test that is false
    // for a prefix of the keys in order and true for the rest; the header when
    // no key does.
    template <typename Test>
    RbNode* FirstWhere(Test atOrAfter) const {
        RbNode* result = Header();
        for (RbNode* node = tree_.header.parent; node != nullptr;) {
            if (atOrAfter(KeyOf(node))) {
                result = node;
                node = node->left;
            } else {
                node = node->right;
            }
        }
        return result;
    }

    // Equal keys go right, so a new key lands behind those already there.
    InsertionPoint InsertionPointOf(const K& key) const {
        InsertionPoint at{Header(), true};
        for (RbNode* node = tree_.header.parent; node != nullptr;) {
            at.parent = node;
            at.goesLeft = compare_(key, KeyOf(node));
            node = at.goesLeft ? node->left : node->right;
        }
        return at;
    }

    template <typename... Args>
    Node* MakeNode(const K& key, Args&&... args) {
        void* raw = source_.Take();
        if (raw == nullptr) throw std::bad_alloc();
        Node* node = static_cast<Node*>(raw);
        try {
            new (&node->key) K(key);
        } catch (...) {
            source_.Give(raw);
            throw;
        }
        if constexpr (!std::is_void_v<V>) {
            try {
                new (&node->value) V(std::forward<Args>(args)...);
            } catch (...) {
                node->key.~K();
                source_.Give(node);
                throw;
            }
        }
        return node;
    }

    RbNode* Link(Node* node, InsertionPoint at) {
        RbTreeInsertAndRebalance(node, at.parent, &tree_.header, at.goesLeft ? 0 : 1);
        ++tree_.count;
        return node;
    }

    void DestroyNode(RbNode* raw) {
        Node* node = static_cast<Node*>(raw);
        if constexpr (!std::is_void_v<V>) node->value.~V();
        node->key.~K();
        source_.Give(raw);
    }

    // The same walk as the untyped teardown, with each payload destroyed.
    void DestroyTree(RbNode* node) {
        while (node != nullptr) {
            DestroyTree(node->right);
            RbNode* left = node->left;
            DestroyNode(node);
            node = left;
        }
    }

    RbTree tree_;
    [[no_unique_address]] Compare compare_;
    ordered_detail::NodeSource<Node, InlineNodes> source_;
};

template <typename K, typename Compare = std::less<K>, size_t InlineNodes = 0>
using OrderedSet = OrderedMap<K, void, Compare, InlineNodes>;

}  // namespace kel

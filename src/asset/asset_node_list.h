// A doubly linked list whose nodes come from a store of fixed size made with
// the list, and from the heap once the store is used up. The asset manager's
// pending, work and finished lists are three of these.
#pragma once

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>

#include "core/memory/free_list_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {

// Not thread-safe: the owner guards it (the manager's mutexes, or the main
// thread alone for the pending list).
template <typename Payload>
class AssetNodeList {
public:
    struct Link {
        Link* next;
        Link* previous;
    };
    struct Node : Link {
        Payload payload;
    };

    explicit AssetNodeList(size_t storeNodes) {
        sentinel_.next = &sentinel_;
        sentinel_.previous = &sentinel_;
        storeBytes_ = storeNodes * sizeof(Node) + alignof(Node);
        store_ = MemAlloc(storeBytes_);
        nodes_.Init(store_, storeBytes_, sizeof(Node), alignof(Node) >= 8 ? 8 : alignof(Node));
    }
    AssetNodeList(const AssetNodeList&) = delete;
    AssetNodeList& operator=(const AssetNodeList&) = delete;
    ~AssetNodeList() {
        Clear();
        MemFree(store_);
    }

    bool Empty() const { return sentinel_.next == &sentinel_; }
    size_t Size() const { return size_; }
    Node* First() { return Empty() ? nullptr : static_cast<Node*>(sentinel_.next); }
    Node* Last() { return Empty() ? nullptr : static_cast<Node*>(sentinel_.previous); }
    const Node* Last() const { return Empty() ? nullptr : static_cast<const Node*>(sentinel_.previous); }
    // The node after `node`, or null at the end.
    Node* Next(Node* node) { return node->next == &sentinel_ ? nullptr : static_cast<Node*>(node->next); }

    template <typename... Args>
    Node* PushBack(Args&&... args) {
        return InsertBefore(nullptr, std::forward<Args>(args)...);
    }
    // A new node before `position`; null puts it at the tail.
    template <typename... Args>
    Node* InsertBefore(Node* position, Args&&... args) {
        Link* before = position != nullptr ? static_cast<Link*>(position) : &sentinel_;
        void* memory = nodes_.Allocate();
        if (memory == nullptr) throw std::bad_alloc();
        Node* node = static_cast<Node*>(memory);
        try {
            ::new (static_cast<void*>(&node->payload)) Payload{std::forward<Args>(args)...};
        } catch (...) {
            nodes_.Release(memory);
            throw;
        }
        node->previous = before->previous;
        node->next = before;
        before->previous->next = node;
        before->previous = node;
        ++size_;
        return node;
    }

    // Unlinks `node` and destroys its payload; answers the node that followed.
    Node* Erase(Node* node) {
        assert(node != nullptr);
        Node* following = Next(node);
        node->previous->next = node->next;
        node->next->previous = node->previous;
        --size_;
        node->payload.~Payload();
        nodes_.Release(node);
        return following;
    }

    // Moves every node of `other` to the tail of this list, keeping their order.
    void Splice(AssetNodeList& other) {
        while (Node* node = other.First()) {
            PushBack(std::move(node->payload));
            other.Erase(node);
        }
    }

    // Destroys every payload, head first.
    void Clear() {
        while (Node* node = First()) Erase(node);
    }

    // Whether `node` lies in the fixed store (the tests look).
    bool InStore(const Node* node) const { return nodes_.Owns(node); }

private:
    Link sentinel_;
    size_t size_ = 0;
    size_t storeBytes_ = 0;
    void* store_ = nullptr;
    FreeListPool nodes_;
};

}  // namespace kel

// Node-level operations of the red-black trees under every ordered map and
// set: linking with rebalance, unlinking with rebalance, in-order stepping and
// teardown. Key comparison and payload belong to each container.
// The header is a node too: right = largest, left = smallest, parent = root;
// its colour stays red, which is how stepping back from the end tells it apart.
#pragma once

#include <cstdint>

namespace kel {

inline constexpr uint8_t kRbRed = 0;
inline constexpr uint8_t kRbBlack = 1;

struct RbNode {
    RbNode* right;
    RbNode* left;
    RbNode* parent;  // the root's parent is the header
    uint8_t colour;
};

// Links `node` under `parent` (side 1: as its right child, 0: as its left; an
// empty tree's parent is the header, side 0), keeps the header's ends and root
// and restores the colour rules. The caller counts the element.
void RbTreeInsertAndRebalance(RbNode* node, RbNode* parent, RbNode* header, int side);

// Unlinks `node`, keeps the header's ends and root and restores the colour
// rules. The caller frees the node and uncounts it.
void RbTreeEraseAndRebalance(RbNode* node, RbNode* header);

// The in-order successor; the header after the largest node.
RbNode* RbTreeNext(RbNode* node);
const RbNode* RbTreeNext(const RbNode* node);

// The in-order predecessor; the largest node when given the header.
RbNode* RbTreePrev(RbNode* node);
const RbNode* RbTreePrev(const RbNode* node);

// The header and element count of one tree, without payload.
// Not thread-safe: used by one thread or under its owner's lock.
struct RbTree {
    RbNode header;
    uint64_t count;

    RbTree() { Reset(); }
    RbTree(const RbTree&) = delete;
    RbTree& operator=(const RbTree&) = delete;

    RbNode* Root() const { return header.parent; }
    // Back to empty: both ends at the header, no root, no elements.
    void Reset() {
        header.right = header.left = &header;
        header.parent = nullptr;
        header.colour = kRbRed;
        count = 0;
    }

    // Frees a subtree of heap nodes (MemFree); a null node does nothing.
    static void DestroyNodes(RbNode* node);
};

}  // namespace kel

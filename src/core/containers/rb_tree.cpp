// Red-black tree linking, unlinking, stepping and teardown. Rotations keep the
// header's root link current; the header's end links are kept by the callers
// of the rotations here.
#include "core/containers/rb_tree.h"

#include <cassert>

#include "core/memory/memory_manager.h"

namespace kel {

namespace {

bool IsRed(const RbNode* node) {
    return node != nullptr && node->colour == kRbRed;
}

RbNode* Minimum(RbNode* node) {
    while (node->left != nullptr) node = node->left;
    return node;
}

RbNode* Maximum(RbNode* node) {
    while (node->right != nullptr) node = node->right;
    return node;
}

// Puts `to` where `from` hangs under `from`'s parent (or at the root).
void ReplaceChild(RbNode* from, RbNode* to, RbNode* header) {
    RbNode* parent = from->parent;
    if (parent == header)
        header->parent = to;
    else if (parent->left == from)
        parent->left = to;
    else
        parent->right = to;
}

void RotateLeft(RbNode* x, RbNode* header) {
    RbNode* y = x->right;
    x->right = y->left;
    if (y->left != nullptr) y->left->parent = x;
    y->parent = x->parent;
    ReplaceChild(x, y, header);
    y->left = x;
    x->parent = y;
}

void RotateRight(RbNode* x, RbNode* header) {
    RbNode* y = x->left;
    x->left = y->right;
    if (y->right != nullptr) y->right->parent = x;
    y->parent = x->parent;
    ReplaceChild(x, y, header);
    y->right = x;
    x->parent = y;
}

}  // namespace

void RbTreeInsertAndRebalance(RbNode* node, RbNode* parent, RbNode* header, int side) {
    node->right = nullptr;
    node->left = nullptr;
    node->parent = parent;
    node->colour = kRbRed;

    if (side != 0) {
        assert(parent != header);
        parent->right = node;
        if (parent == header->right) header->right = node;
    } else {
        parent->left = node;  // on an empty tree this makes the header's leftmost the node
        if (parent == header) {
            header->parent = node;
            header->right = node;
        } else if (parent == header->left) {
            header->left = node;
        }
    }

    while (node != header->parent && node->parent->colour == kRbRed) {
        RbNode* p = node->parent;
        RbNode* g = p->parent;
        if (p == g->left) {
            RbNode* uncle = g->right;
            if (IsRed(uncle)) {
                p->colour = kRbBlack;
                uncle->colour = kRbBlack;
                g->colour = kRbRed;
                node = g;
                continue;
            }
            if (node == p->right) {
                RotateLeft(p, header);
                node = p;
                p = node->parent;
            }
            p->colour = kRbBlack;
            g->colour = kRbRed;
            RotateRight(g, header);
        } else {
            RbNode* uncle = g->left;
            if (IsRed(uncle)) {
                p->colour = kRbBlack;
                uncle->colour = kRbBlack;
                g->colour = kRbRed;
                node = g;
                continue;
            }
            if (node == p->left) {
                RotateRight(p, header);
                node = p;
                p = node->parent;
            }
            p->colour = kRbBlack;
            g->colour = kRbRed;
            RotateLeft(g, header);
        }
    }
    header->parent->colour = kRbBlack;
}

void RbTreeEraseAndRebalance(RbNode* z, RbNode* header) {
    RbNode* x;
    RbNode* xParent;
    uint8_t removedColour;

    if (z->left == nullptr || z->right == nullptr) {
        x = z->left == nullptr ? z->right : z->left;
        xParent = z->parent;
        if (x != nullptr) x->parent = z->parent;
        ReplaceChild(z, x, header);
        // Only one-child and leaf removals can take away an end of the tree.
        if (header->left == z) header->left = (z->right == nullptr || x == nullptr) ? z->parent : Minimum(x);
        if (header->right == z) header->right = (z->left == nullptr || x == nullptr) ? z->parent : Maximum(x);
        removedColour = z->colour;
    } else {
        RbNode* y = Minimum(z->right);
        x = y->right;
        y->left = z->left;
        z->left->parent = y;
        if (y != z->right) {
            xParent = y->parent;
            if (x != nullptr) x->parent = y->parent;
            y->parent->left = x;
            y->right = z->right;
            z->right->parent = y;
        } else {
            xParent = y;
        }
        ReplaceChild(z, y, header);
        y->parent = z->parent;
        // y now stands where z stood in z's colour; z's slot carries y's old one.
        removedColour = y->colour;
        y->colour = z->colour;
        z->colour = removedColour;
    }

    if (removedColour == kRbBlack) {
        while (x != header->parent && !IsRed(x)) {
            if (x == xParent->left) {
                RbNode* w = xParent->right;
                if (IsRed(w)) {
                    w->colour = kRbBlack;
                    xParent->colour = kRbRed;
                    RotateLeft(xParent, header);
                    w = xParent->right;
                }
                if (!IsRed(w->left) && !IsRed(w->right)) {
                    w->colour = kRbRed;
                    x = xParent;
                    xParent = xParent->parent;
                    continue;
                }
                if (!IsRed(w->right)) {
                    w->left->colour = kRbBlack;
                    w->colour = kRbRed;
                    RotateRight(w, header);
                    w = xParent->right;
                }
                w->colour = xParent->colour;
                xParent->colour = kRbBlack;
                if (w->right != nullptr) w->right->colour = kRbBlack;
                RotateLeft(xParent, header);
                break;
            } else {
                RbNode* w = xParent->left;
                if (IsRed(w)) {
                    w->colour = kRbBlack;
                    xParent->colour = kRbRed;
                    RotateRight(xParent, header);
                    w = xParent->left;
                }
                if (!IsRed(w->right) && !IsRed(w->left)) {
                    w->colour = kRbRed;
                    x = xParent;
                    xParent = xParent->parent;
                    continue;
                }
                if (!IsRed(w->left)) {
                    w->right->colour = kRbBlack;
                    w->colour = kRbRed;
                    RotateLeft(w, header);
                    w = xParent->left;
                }
                w->colour = xParent->colour;
                xParent->colour = kRbBlack;
                if (w->left != nullptr) w->left->colour = kRbBlack;
                RotateRight(xParent, header);
                break;
            }
        }
        if (x != nullptr) x->colour = kRbBlack;
    }
}

RbNode* RbTreeNext(RbNode* node) {
    if (node->right != nullptr) return Minimum(node->right);
    RbNode* parent = node->parent;
    while (node == parent->right) {
        node = parent;
        parent = parent->parent;
    }
    // Climbing from the largest node can end on the header, whose right link is
    // then the node we stand on: the header itself is the answer.
    if (node->right != parent) node = parent;
    return node;
}

const RbNode* RbTreeNext(const RbNode* node) {
    return RbTreeNext(const_cast<RbNode*>(node));
}

RbNode* RbTreePrev(RbNode* node) {
    // The header: red, and its root's parent is itself (no root: an empty tree).
    if (node->colour == kRbRed && (node->parent == nullptr || node->parent->parent == node))
        return node->right;
    if (node->left != nullptr) return Maximum(node->left);
    RbNode* parent = node->parent;
    while (node == parent->left) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

const RbNode* RbTreePrev(const RbNode* node) {
    return RbTreePrev(const_cast<RbNode*>(node));
}

void RbTree::DestroyNodes(RbNode* node) {
    // Recursion only on right subtrees; the left spine is a loop.
    while (node != nullptr) {
        DestroyNodes(node->right);
        RbNode* left = node->left;
        MemFree(node);
        node = left;
    }
}

}  // namespace kel

// Red-black trees under the ordered maps and sets: after any sequence of
// insertions and erasures the colour rules, the order, the count and the
// header's links hold; stepping walks the keys both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/containers/ordered_map.h"
#include "core/containers/rb_tree.h"

namespace kel {
namespace {

// Checks the tree's structure from outside after each change and compares its contents with a
// standard set or a written list. The checker walks the nodes recursively for links, colours and
// black heights, then steps from the header's leftmost node to test order and count, and returns a
// text that is empty when the rules hold. Most tests call it through a small wrapper and print the
// text on failure. Two further helpers collect the keys forwards and backwards through the
// iterators, so stepping is tested apart from the raw links.
template <typename Map>
struct TreeCheck {
    explicit TreeCheck(const Map& m) : map(m) {}
    const Map& map;
    std::ostringstream problem;
    // Counted in nodes from the root down to a null link. The root is entered at depth 0, so the
    // depth at a null link equals the number of nodes above it.
    int longestPath = 0;

    // Black height of the subtree, or -1 after recording a problem.
    int Walk(const RbNode* node, const RbNode* parent, int depth) {
        // A null link counts as one black node, so a single black node has height 2. The caller
        // subtracts this 1 again.
        if (node == nullptr) {
            longestPath = std::max(longestPath, depth);
            return 1;
        }
        if (node->parent != parent) {
            problem << "node " << KeyOf(node) << " has a wrong parent link; ";
            return -1;
        }
        // The header is red itself and is passed in as the root's parent, so it is exempt here. A
        // red root is reported separately by the caller.
        if (node->colour == kRbRed && parent->colour == kRbRed && parent != &map.Tree().header) {
            problem << "red node " << KeyOf(node) << " under red " << KeyOf(parent) << "; ";
            return -1;
        }
        int left = Walk(node->left, node, depth + 1);
        int right = Walk(node->right, node, depth + 1);
        // The message was recorded further down, so the failure is only passed up. Both subtrees
        // have been walked by then, and a fault in each can appear in the text.
        if (left < 0 || right < 0) return -1;
        if (left != right) {
            problem << "black heights " << left << " and " << right << " under " << KeyOf(node) << "; ";
            return -1;
        }
        return left + (node->colour == kRbBlack ? 1 : 0);
    }

    // The header is a bare link node without a key and must not be passed here, as the downcast
    // would read past it.
    static auto KeyOf(const RbNode* node) { return static_cast<const typename Map::Node*>(node)->key; }

    // Empty when every rule holds; otherwise what broke.
    std::string Run() {
        const RbTree& tree = map.Tree();
        const RbNode* header = &tree.header;
        // The header and the root are each other's parent, so their links alone do not tell them
        // apart. Their colours do, with the header red and the root black.
        if (header->colour != kRbRed) problem << "header is not red; ";
        const RbNode* root = header->parent;
        if (root == nullptr) {
            if (header->left != header || header->right != header)
                problem << "empty tree's ends are not the header; ";
            if (tree.count != 0) problem << "empty tree counts " << tree.count << "; ";
            return problem.str();
        }
        if (root->colour != kRbBlack) problem << "root is red; ";
        int blackHeight = Walk(root, header, 0);
        // Red nodes cannot follow one another, so a path has at most as many red nodes as black
        // ones. A black root with two red children has a longest path of 2 and a height of 2, and
        // the limit 2 x (2 - 1) = 2 just holds. A failed walk returns -1 and skips the test.
        if (blackHeight > 0 && longestPath > 2 * (blackHeight - 1))
            problem << "longest path " << longestPath << " exceeds twice the black height " << blackHeight - 1
                    << "; ";
        // The ends are found again by descending from the root, which makes them independent of
        // the links kept in the header.
        const RbNode* lowest = root;
        while (lowest->left) lowest = lowest->left;
        const RbNode* highest = root;
        while (highest->right) highest = highest->right;
        if (header->left != lowest) problem << "header's leftmost is not the smallest node; ";
        if (header->right != highest) problem << "header's rightmost is not the largest node; ";
        uint64_t n = 0;
        const RbNode* previous = nullptr;
        for (const RbNode* node = header->left; node != header; node = RbTreeNext(node)) {
            // Only a smaller key after a larger one is a fault. Equal neighbours are allowed,
            // since maps filled by Insert may hold a key several times.
            if (previous != nullptr && KeyOf(node) < KeyOf(previous))
                problem << "keys out of order at " << KeyOf(node) << "; ";
            previous = node;
            // Stops a walk that would circle through damaged links. It leaves n one above the
            // count, so the mismatch is still reported.
            if (++n > tree.count) break;
        }
        if (n != tree.count) problem << "walk finds " << n << " nodes, count says " << tree.count << "; ";
        return problem.str();
    }
};

template <typename Map>
std::string Check(const Map& map) {
    return TreeCheck<Map>(map).Run();
}

template <typename Map>
std::vector<int> KeysForward(const Map& map) {
    std::vector<int> keys;
    for (const auto& node : map) keys.push_back(node.key);
    return keys;
}

template <typename Map>
std::vector<int> KeysBackward(const Map& map) {
    std::vector<int> keys;
    auto it = map.end();
    // The step back comes before the read because end has no key. An empty map never enters the
    // loop.
    while (it != map.begin()) {
        --it;
        keys.push_back(it->key);
    }
    return keys;
}

TEST(ContainersOrderedTree, FirstInsertionMakesABlackRootAtBothEnds) {
    OrderedSet<int> set;
    EXPECT_EQ(Check(set), "");
    EXPECT_TRUE(set.begin() == set.end());
    EXPECT_TRUE(set.FindOrInsert(5).inserted);
    const RbTree& tree = set.Tree();
    const RbNode* root = tree.header.parent;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->colour, kRbBlack);
    EXPECT_EQ(tree.header.left, root);
    EXPECT_EQ(tree.header.right, root);
    EXPECT_EQ(root->parent, &tree.header);
    EXPECT_EQ(RbTreeNext(root), &tree.header) << "after the only node comes the end";
    EXPECT_EQ(RbTreePrev(&tree.header), root);
}

TEST(ContainersOrderedTree, AscendingInsertionsStayBalanced) {
    OrderedSet<int> set;
    // Ascending keys would turn a tree without rebalancing into a single long chain. Checking
    // after each insertion names the first key at which a rule breaks.
    for (int k = 1; k <= 1000; ++k) {
        set.FindOrInsert(k);
        ASSERT_EQ(Check(set), "") << "after inserting " << k;
    }
    EXPECT_EQ(set.Size(), 1000u);
}

TEST(ContainersOrderedTree, RandomInsertAndEraseKeepEveryRule) {
    std::mt19937 random(20240611);
    OrderedMap<int, int> map;
    std::set<int> want;
    for (int step = 0; step < 6000; ++step) {
        int key = int(random() % 700);
        // About two steps in three insert and the rest erase. With 700 possible keys over 6000
        // steps, insertions often meet a key already present and erasures one that is absent, so
        // both return values are compared as well.
        if (random() % 3 != 0) {
            auto r = map.FindOrInsert(key, key * 2);
            EXPECT_EQ(r.inserted, want.insert(key).second) << "step " << step << " key " << key;
            // The value depends on the key alone, so this holds whether the entry is new or was
            // there before.
            EXPECT_EQ(r.position->value, key * 2);
        } else {
            EXPECT_EQ(map.EraseKey(key), want.erase(key)) << "step " << step << " key " << key;
        }
        std::string problem = Check(map);
        ASSERT_EQ(problem, "") << "step " << step;
    }
    EXPECT_EQ(KeysForward(map), std::vector<int>(want.begin(), want.end()));
    EXPECT_EQ(KeysBackward(map), std::vector<int>(want.rbegin(), want.rend()));
}

TEST(ContainersOrderedTree, ErasingOneThousandKeysInAnyOrder) {
    std::mt19937 random(7);
    std::vector<int> keys(1000);
    for (int i = 0; i < 1000; ++i) keys[i] = i + 1;
    for (int order = 0; order < 3; ++order) {
        OrderedSet<int> set;
        for (int k : keys) set.FindOrInsert(k);
        std::vector<int> erase = keys;
        if (order == 1) std::reverse(erase.begin(), erase.end());
        if (order == 2) std::shuffle(erase.begin(), erase.end(), random);
        std::set<int> left(keys.begin(), keys.end());
        for (size_t i = 0; i < erase.size(); ++i) {
            ASSERT_EQ(set.EraseKey(erase[i]), 1u);
            left.erase(erase[i]);
            ASSERT_EQ(Check(set), "") << "order " << order << " after erasing " << erase[i];
            // The structure check cannot notice that a wrong key was erased, so the contents are
            // compared too, though only at every 97th step to save time.
            if (i % 97 == 0) {
                ASSERT_EQ(KeysForward(set), std::vector<int>(left.begin(), left.end()));
            }
        }
        EXPECT_TRUE(set.Empty());
    }
}

TEST(ContainersOrderedTree, ErasingTheEndsMovesTheHeaderLinks) {
    OrderedSet<int> set;
    for (int k : {50, 20, 80, 10, 30, 70, 90}) set.FindOrInsert(k);
    // 10 is the smallest key, so the header's left link must move on to 20 and not keep pointing
    // at the erased node.
    set.EraseKey(10);
    EXPECT_EQ(TreeCheck<OrderedSet<int>>::KeyOf(set.Tree().header.left), 20);
    set.EraseKey(90);
    EXPECT_EQ(TreeCheck<OrderedSet<int>>::KeyOf(set.Tree().header.right), 80);
    // A node with two children: the walk over the rest is unchanged.
    set.EraseKey(50);
    EXPECT_EQ(KeysForward(set), (std::vector<int>{20, 30, 70, 80}));
    EXPECT_EQ(Check(set), "");

    OrderedSet<int> one;
    one.FindOrInsert(1);
    // Erasing the last node has to restore the empty state in full: no root, and both ends
    // pointing back at the header, so that begin equals end again.
    one.Erase(one.begin());
    EXPECT_EQ(one.Tree().header.parent, nullptr);
    EXPECT_EQ(one.Tree().header.left, &one.Tree().header);
    EXPECT_EQ(one.Tree().header.right, &one.Tree().header);
    EXPECT_EQ(Check(one), "");
}

TEST(ContainersOrderedTree, SteppingBothWaysAndBounds) {
    OrderedMap<int, int> map;
    for (int k = 0; k < 64; k += 2) map.FindOrInsert(k, k);
    std::vector<int> forward = KeysForward(map);
    std::vector<int> backward = KeysBackward(map);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    auto last = map.end();
    --last;
    EXPECT_EQ(last->key, 62);
    ++last;
    EXPECT_TRUE(last == map.end()) << "after the largest node comes the header";

    EXPECT_EQ(map.LowerBound(7)->key, 8);
    EXPECT_EQ(map.LowerBound(8)->key, 8);
    // For a key that is present the two bounds enclose it: 8 and then 10. For the absent 7 the
    // lower bound is the next larger key.
    EXPECT_EQ(map.UpperBound(8)->key, 10);
    EXPECT_TRUE(map.LowerBound(63) == map.end());
    EXPECT_TRUE(map.Find(7) == map.end());
    EXPECT_EQ(map.Find(30)->value, 30);

    // Erase answers the next element, so a filtered walk is safe.
    for (auto it = map.begin(); it != map.end();) it = (it->key % 4 == 0) ? map.Erase(it) : ++it;
    // The 32 even keys from 0 to 62 include 16 multiples of 4, so 16 remain.
    EXPECT_EQ(map.Size(), 16u);
    for (const auto& node : map) EXPECT_EQ(node.key % 4, 2) << node.key;
    EXPECT_EQ(Check(map), "");
}

TEST(ContainersOrderedTree, FindOrInsertKeepsTheFirstValue) {
    OrderedMap<int, int> map;
    auto first = map.FindOrInsert(3, 30);
    auto second = map.FindOrInsert(3, 99);
    EXPECT_TRUE(first.inserted);
    EXPECT_FALSE(second.inserted);
    EXPECT_TRUE(first.position == second.position);
    EXPECT_EQ(second.position->value, 30);
    EXPECT_EQ(map.Size(), 1u);
}

TEST(ContainersOrderedTree, MultiInsertKeepsEqualKeysInInsertionOrder) {
    OrderedMap<int, int> map;
    for (int i = 0; i < 30; ++i) map.Insert(i % 3, i);
    EXPECT_EQ(Check(map), "");
    std::vector<int> ones;
    // The two bounds delimit the run of equal keys. The values are insertion indices, so their
    // ascending order shows that a new equal key goes behind the older ones.
    for (auto it = map.LowerBound(1); it != map.UpperBound(1); ++it) ones.push_back(it->value);
    EXPECT_EQ(ones, (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28}));
    EXPECT_EQ(map.EraseKey(1), 10u);
    EXPECT_EQ(map.Size(), 20u);
    EXPECT_EQ(Check(map), "");
}

struct Counted {
    static inline int live = 0;
    int id;
    explicit Counted(int i = 0) : id(i) { ++live; }
    Counted(const Counted& other) : id(other.id) { ++live; }
    ~Counted() { --live; }
};

TEST(ContainersOrderedTree, PayloadsAreDestroyedOnceOnEraseAndClear) {
    Counted::live = 0;
    {
        OrderedMap<int, Counted, std::less<int>, 8> map;
        // 40 entries are far more than the 8 inline nodes, so payloads in block nodes and in heap
        // nodes are both counted. The refill with 10 after the clear does the same for the
        // destructor.
        for (int k = 0; k < 40; ++k) map.FindOrInsert(k, k);
        EXPECT_EQ(Counted::live, 40);
        map.EraseKey(5);
        EXPECT_EQ(Counted::live, 39);
        map.Clear();
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(Check(map), "");
        for (int k = 0; k < 10; ++k) map.FindOrInsert(k, k);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(ContainersOrderedTree, InlineNodesThenHeapAndTeardownGivesAllBack) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pool internals: every node is a heap node in this build";
#endif
    OrderedSet<uint64_t, std::less<uint64_t>, 4> set;
    std::vector<const void*> nodes;
    for (uint64_t k = 0; k < 6; ++k) nodes.push_back(&*set.FindOrInsert(k).position);
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(set.Nodes().Owns(nodes[i]), i < 4) << "node " << i;
    // The tree goes back through the pool: block nodes onto its free list (so
    // they are handed out again), heap nodes to the heap.
    set.Clear();
    EXPECT_EQ(Check(set), "");
    // A set of addresses is compared because the order in which the free list hands nodes out does
    // not matter, only that the same four come back.
    std::set<const void*> again;
    for (uint64_t k = 10; k < 14; ++k) again.insert(&*set.FindOrInsert(k).position);
    EXPECT_EQ(again, std::set<const void*>(nodes.begin(), nodes.begin() + 4));
    // The four block nodes are in use again, so the fifth entry must come from the heap.
    EXPECT_FALSE(set.Nodes().Owns(&*set.FindOrInsert(99).position));
}

TEST(ContainersOrderedTree, DestroyNodesOfNullDoesNothing) {
    RbTree::DestroyNodes(nullptr);
    OrderedSet<int> set;
    // Clearing a tree that never held a node must leave the header in its valid empty state.
    set.Clear();
    EXPECT_EQ(Check(set), "");
}

}  // namespace
}  // namespace kel

// Subscriber sets: first consumer wins, duplicates are ignored, growth keeps
// every callable, an empty callable throws without leaving the set locked.
#include "platform/subscriber_set.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace kel {
namespace {

TEST(SubscriberSetTest, EmptySetConsumesNothing) {
    SubscriberSet<int32_t> set;
    EXPECT_FALSE(set.Offer(5));
    EXPECT_EQ(set.Count(), 0u);
}

TEST(SubscriberSetTest, FirstConsumerEndsTheOffer) {
    SubscriberSet<int32_t> set;
    // Both callables consume, and which one is asked first is left open, so the sum is checked:
    // one run gives 3, two would give 6, none 0.
    int seenA = 0, seenB = 0;
    std::function<bool(int32_t)> a = [&](int32_t v) {
        seenA += v;
        return true;
    };
    std::function<bool(int32_t)> b = [&](int32_t v) {
        seenB += v;
        return true;
    };
    set.Add(&a);
    set.Add(&b);
    EXPECT_TRUE(set.Offer(3));
    // Exactly one of the two ran.
    EXPECT_EQ(seenA + seenB, 3) << "a=" << seenA << " b=" << seenB;
}

TEST(SubscriberSetTest, DeclinersAllSeeTheEvent) {
    SubscriberSet<float, float> set;
    // The vector has its full size before any Add, because the set is given addresses of its
    // elements and growing the vector would move them.
    std::vector<std::function<bool(float, float)>> callables(5);
    int calls = 0;
    for (auto& c : callables)
        c = [&](float x, float y) {
            // 1.5 and 2.5 are exact in binary, so == is reliable here. A call with swapped or
            // altered arguments adds 0 and leaves the total below 5.
            calls += (x == 1.5f && y == 2.5f);
            return false;
        };
    for (auto& c : callables) set.Add(&c);
    EXPECT_FALSE(set.OfferPoint(1.5f, 2.5f));
    EXPECT_EQ(calls, 5);
}

TEST(SubscriberSetTest, LaterCallableInABucketIsOfferedFirst) {
    // Two callables share the one bucket that a table of two has when both
    // addresses are even; the one added last sits at the bucket's front.
    static_assert(alignof(std::function<bool(int32_t)>) % 2 == 0);
    std::function<bool(int32_t)> callables[2];
    int winner = -1;
    for (int i = 0; i < 2; ++i)
        callables[i] = [&winner, i](int32_t) {
            winner = i;
            return true;
        };
    // Both orders are run, so a winner decided by address alone would fail one of the two cases.
    const struct { int first, second; } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        // A new set for each order starts again from the smallest table, with nothing left in a
        // bucket from the round before.
        SubscriberSet<int32_t> set;
        set.Add(&callables[c.first]);
        set.Add(&callables[c.second]);
        winner = -1;
        EXPECT_TRUE(set.Offer(0));
        EXPECT_EQ(winner, c.second) << "added " << c.first << " then " << c.second;
    }
}

// A callable is known by its address, so the second Add of &c changes neither the count nor the
// number of calls per offer.
TEST(SubscriberSetTest, AddingTwiceKeepsOne) {
    SubscriberSet<int32_t> set;
    int calls = 0;
    std::function<bool(int32_t)> c = [&](int32_t) {
        ++calls;
        return false;
    };
    set.Add(&c);
    set.Add(&c);
    EXPECT_EQ(set.Count(), 1u);
    set.Offer(0);
    EXPECT_EQ(calls, 1);
}

TEST(SubscriberSetTest, GrowthKeepsEveryCallableAndRemoveAndClearWork) {
    SubscriberSet<int32_t> set;
    constexpr int kCount = 300;
    std::vector<std::function<bool(int32_t)>> callables(kCount);
    std::vector<int> seen(kCount, 0);
    for (int i = 0; i < kCount; ++i)
        callables[i] = [&seen, i](int32_t) {
            ++seen[i];
            return false;
        };
    for (auto& c : callables) set.Add(&c);
    // The second pass comes after the table has grown, so a duplicate must still be found among
    // callables that were moved to new buckets.
    for (auto& c : callables) set.Add(&c);
    ASSERT_EQ(set.Count(), uint64_t(kCount));
    set.Offer(1);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen[i], 1) << "callable " << i;

    EXPECT_TRUE(set.Remove(&callables[7]));
    EXPECT_FALSE(set.Remove(&callables[7]));
    EXPECT_FALSE(set.Contains(&callables[7]));
    set.Offer(1);
    // Callable 7 was removed between the two offers and stays at 1, while its neighbour 8 has seen
    // both.
    EXPECT_EQ(seen[7], 1);
    EXPECT_EQ(seen[8], 2);

    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Offer(1));
    set.Add(&callables[0]);  // usable again after clearing
    set.Offer(1);
    // The calls come from the offers before and after the removal and from the one just made; the
    // offer to the cleared set added nothing.
    EXPECT_EQ(seen[0], 3);
}

TEST(SubscriberSetTest, EmptyCallableThrowsAndReleasesTheLock) {
    SubscriberSet<int32_t> set;
    std::function<bool(int32_t)> empty;
    // Add accepts an empty std::function, since it gets no more than the address. The exception
    // comes when Offer calls it.
    set.Add(&empty);
    EXPECT_THROW(set.Offer(1), std::bad_function_call);
    // A set left locked would deadlock here.
    ASSERT_TRUE(set.Mutex().try_lock());
    // The successful try_lock above made this thread the owner, so the mutex has to be given back
    // before the set is used again.
    set.Mutex().unlock();
    EXPECT_TRUE(set.Remove(&empty));
}

TEST(SubscriberSetTest, RegistrationsFromOtherThreadsAllLand) {
    SubscriberSet<int32_t> set;
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::function<bool(int32_t)>> callables(kThreads * kEach);
    for (auto& c : callables) c = [](int32_t) { return false; };
    // The latch holds each thread until all four exist, so that their Add calls overlap instead of
    // running one thread after another.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread has its own range, for example 100 to 149 for t = 2. No callable is
            // added twice, so a count below 200 means a lost registration.
            for (int i = 0; i < kEach; ++i) set.Add(&callables[t * kEach + i]);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(set.Count(), uint64_t(kThreads * kEach));
    for (auto& c : callables) EXPECT_TRUE(set.Contains(&c));
}

}  // namespace
}  // namespace kel

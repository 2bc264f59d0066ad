// The back-ends on the real update client against the project's own update
// server on 127.0.0.1: each kind waits for the data to come over the link,
// then answers; a damaged definition in a served group fails alone.
#include <gtest/gtest.h>

#include "cache/kx9_test_rig.h"
#include "defs/registry/backends/make_backend.h"
#include "definition_test_support.h"

namespace kel::test {
namespace {

class BackendLoopbackTest : public LoopbackClientTest {
protected:
    void SetUp() override {
        LoopbackClientTest::SetUp();
        kx9peer::SourceArchive items{19, {}};
        items.groups.push_back({0, "", {{0, DefinitionFile(100)}, {1, Bytes{1, 0}}, {2, DefinitionFile(102)}}, {}});
        items.groups.push_back({1, "", {{0, DefinitionFile(356)}}, {}});
        kx9peer::SourceArchive definitions{2, {}};
        definitions.groups.push_back({83, "", {{0, DefinitionFile(1, 5)}, {1, DefinitionFile(2, 5)}}, {}});
        definitions.groups.push_back({11, "", {{0, DefinitionFile(11)}, {4, DefinitionFile(15)}}, {}});
        Serve({items, definitions});
        StartClient();
    }

    // The type's archive once its index is held, with the list's counts.
    std::unique_ptr<TestOwner> ListOf(uint32_t archive, int32_t type, int32_t bits) {
        archives_.push_back(std::make_unique<Kx9Archive>(*client_, *table_->Get(archive)));
        Kx9Archive& access = *archives_.back();
        EXPECT_TRUE(TickUntil([&] { return access.IndexStatus() == LoadStatus::kReady; }));
        auto owner = std::make_unique<TestOwner>(access, type, bits);
        owner->Count();
        return owner;
    }

    std::vector<std::unique_ptr<Kx9Archive>> archives_;
};

int32_t ValueOf(const SharedRef<Definition>* handle) {
    return *handle ? DefinitionAs<TestDefinition>(*handle)->value : -1;
}

TEST_F(BackendLoopbackTest, PagedTakesEveryGroupOverTheLinkThenDecodesFromMemory) {
    auto owner = ListOf(19, 10, 8);
    PagedBackend<TestDefinition> backend(owner.get(), archives_.back().get());
    LoadStatus status;
    backend.Get(0, &status);
    EXPECT_EQ(status, LoadStatus::kNotYet);
    ASSERT_TRUE(TickUntil([&] { return backend.LoadStep() == LoadStatus::kReady; }));
    // The groups were taken out of the group cache: the back-end holds the only copy.
    EXPECT_FALSE(client_->Groups()->Lookup(19, 0, client_->IndexOf(19)));
    EXPECT_EQ(ValueOf(backend.Get(2, &status)), 102);
    EXPECT_EQ(ValueOf(backend.Get(256, &status)), 356);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(backend.Get(1, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kFailed);  // the damaged one
    EXPECT_EQ(ValueOf(backend.Get(0, &status)), 100);
}

TEST_F(BackendLoopbackTest, LruFetchesEachDefinitionOnFirstUse) {
    auto owner = ListOf(2, 11, 0);
    LruBackend<TestDefinition> backend(owner.get(), archives_.back().get(), 8);
    const SharedRef<Definition>* found = nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    ASSERT_TRUE(TickUntil([&] {
        found = backend.Get(4, &status);
        return status != LoadStatus::kNotYet;
    }));
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(ValueOf(found), 15);
    // No such file: a definition with its defaults, kept like a decoded one.
    const SharedRef<Definition>* none = backend.Get(2, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(*none);
    EXPECT_EQ(ValueOf(none), -1);
    EXPECT_EQ(backend.Cache().Size(), 2u);
}

TEST_F(BackendLoopbackTest, ArrayDecodesTheWholeTypeWhileTheRegistryTicks) {
    auto owner = ListOf(2, 83, 0);
    ArrayBackend<TestDefinition> backend(owner.get(), archives_.back().get());
    ASSERT_TRUE(TickUntil([&] { return backend.LoadStep() == LoadStatus::kReady; }));
    EXPECT_EQ(owner->allLoaded, 1);
    EXPECT_EQ(ValueOf(backend.Get(1, nullptr)), 2);
    EXPECT_EQ(backend.LoadedCount(), 2);
}

}  // namespace
}  // namespace kel::test

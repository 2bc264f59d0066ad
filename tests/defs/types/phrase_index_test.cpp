// The chat phrase index of the type-27 list: at most 1,000 phrases a step,
// ids of the second archive from 0x8000, joined texts and flags.
#include <gtest/gtest.h>

#include "../registry/fake_definition_source.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/type_lists.h"

namespace kel {
namespace {

using registry_test::FakeDefinitionSource;

TEST(PhraseIndex, FillsAtMostOneThousandPhrasesAStep) {
    constexpr uint32_t kLow = 2500;
    FakeDefinitionSource source;
    std::vector<uint32_t> lowFiles(kLow);
    for (uint32_t i = 0; i < kLow; ++i) lowFiles[i] = i;
    source.SetIndex(24, {{1, lowFiles}});
    source.SetIndex(25, {{1, {0, 1}}});
    for (uint32_t i = 0; i < kLow; ++i) source.SetFile(24, 1, i, {0x01, 'a', '<', 'b', '<', 'c', 0x00, 0x00});
    source.SetFile(25, 1, 0, {0x04, 0x00});
    source.SetFile(25, 1, 1, {0x01, 'z', 0x00, 0x00});
    uint32_t language = 0;
    TypeListInputs in;
    in.source = &source;
    in.language = &language;
    DefinitionTypeFactory factory;
    // A whole-type back-end would hold every phrase at once; the LRU one fetches on demand.
    auto list = factory.Create(27, kBackendLru, in);
    auto* chat = dynamic_cast<ChatPhraseDefinitionList*>(list.get());
    ASSERT_NE(chat, nullptr);
    const std::vector<int32_t> expected = {1000, 2000, 2502};
    for (int32_t count : expected) {
        chat->ExtendIndex();
        EXPECT_EQ(chat->indexedCount, count);
    }
    ASSERT_TRUE(chat->IndexComplete());
    ASSERT_EQ(chat->phraseIndex.entries.Size(), kLow + 2);
    EXPECT_EQ(
        std::string(chat->phraseIndex.entries[0].name.Begin(), chat->phraseIndex.entries[0].name.Length()),
        "a...b...c");
    EXPECT_EQ(chat->phraseIndex.entries[kLow - 1].id, static_cast<uint32_t>(kLow - 1));
    EXPECT_EQ(chat->phraseIndex.entries[kLow].id, static_cast<uint32_t>(0x8000));
    EXPECT_EQ(chat->phraseIndex.entries[kLow].searchable, 0);
    EXPECT_EQ(chat->phraseIndex.entries[kLow + 1].id, static_cast<uint32_t>(0x8001));
    EXPECT_EQ(std::string(chat->phraseIndex.entries[kLow + 1].name.Begin(),
                          chat->phraseIndex.entries[kLow + 1].name.Length()),
              "z");
    chat->ExtendIndex();  // a complete index is left alone
    EXPECT_EQ(chat->indexedCount, 2502);
}

}  // namespace
}  // namespace kel

// The text markup's image tags in the running client: once the game's
// configuration names the markup sprite (slot 7, the default data's two
// chat crowns of 9 x 8), the world frame makes the markup table from its
// frames, so a staff member's name in chat draws its crown, and again
// after a world reset.
#include <gtest/gtest.h>

#include "app/world_loopback_fixture.h"
#include "asset/image/sprite_store.h"
#include "ui/text/text_markup.h"

namespace kel {
namespace {

class MarkupIconsApp : public test::WorldLoopback {};

TEST_F(MarkupIconsApp, TheConfiguredMarkupSpriteFillsTheImageTable) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    SpriteStore* store = app->interfaces.spriteStore.get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(RunUntil([&] { return store->MarkupTableLoaded(); })) << Describe();
    EXPECT_EQ(store->slots[SpriteStore::kMarkupSlot].spriteId, 44);
    const SharedRef<MarkupImageTable> table = MarkupImageTable::Current();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->entries.size(), 2u) << "one entry per crown";
    // The icons of ranks 1 and 2 (<img=0>, <img=1>) and none past them,
    // once their pictures are in their texture page.
    ASSERT_TRUE(RunUntil([&] {
        AtlasSpriteHandle a, b;
        return MarkupIcon(0, a) && MarkupIcon(1, b);
    }));
    for (int32_t n : {0, 1}) {
        AtlasSpriteHandle icon;
        ASSERT_TRUE(MarkupIcon(n, icon)) << n;
        EXPECT_EQ(icon.width, 9) << n;
        EXPECT_EQ(icon.height, 8) << n;
        EXPECT_NE(icon.texture, nullptr) << n;
    }
    AtlasSpriteHandle none;
    EXPECT_FALSE(MarkupIcon(2, none));

    // A world reset drops the sprites' pictures; the crowns come back with
    // the next frames, not left empty for the rest of the session.
    app->world.ResetObjects();
    ASSERT_TRUE(RunUntil([&] {
        AtlasSpriteHandle a, b;
        return MarkupIcon(0, a) && MarkupIcon(1, b);
    })) << "the crowns stayed away after a world reset";
}

}  // namespace
}  // namespace kel

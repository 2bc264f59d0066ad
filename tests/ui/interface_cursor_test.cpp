// Cursor sprites from the sprite cache: not yet while the file is on its way,
// then frame 0 with its canvas offsets and the definition's hot spot; a file
// that is not listed or does not decode fails. Without a ready registry the
// empty default cursor asks for no file at all.
#include "ui/interface_cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "asset/image/sprite_cache.h"
#include "asset/image/sprite_file_table.h"
#include "gamedata/image_encoders.h"
#include "gl/gl_checked_context.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

using testing::SpriteFileTable;

// A 2 x 3 frame at (1, 2) on a 4 x 6 canvas: red, green / blue, clear /
// green, red.
std::vector<uint8_t> Arrow() {
    gamedata::PaletteSpriteFrame frame;
    frame.left = 1, frame.top = 2, frame.width = 2, frame.height = 3;
    frame.indices = {1, 2, 3, 0, 2, 1};
    return gamedata::EncodePaletteSprite(4, 6, {0xFF0000, 0x00FF00, 0x0000FF}, {frame});
}

// Sprite cache items are GL resources, so a device is needed.
class InterfaceCursorTest : public test::GlCheckedContext {
protected:
    void SetUp() override {
        test::GlCheckedContext::SetUp();
        sprites = std::make_unique<SpriteCache>(this, &files);
    }
    void BeforeContextGoes() override { sprites.reset(); }

    SpriteFileTable files;
    std::unique_ptr<SpriteCache> sprites;
};

TEST_F(InterfaceCursorTest, NotYetUntilTheFileArrivesThenTheFirstFrameWithItsHotSpot) {
    CursorSprite out;
    EXPECT_EQ(LoadCursorFrame(*sprites, 40, 3, 4, out), CursorLoad::kNotYet);
    EXPECT_EQ(LoadCursorFrame(*sprites, 40, 3, 4, out), CursorLoad::kNotYet);
    EXPECT_TRUE(out.rgba.Empty());

    files.Arrive(40, Arrow());
    ASSERT_EQ(LoadCursorFrame(*sprites, 40, 3, 4, out), CursorLoad::kReady);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.xOffset, 1);
    EXPECT_EQ(out.yOffset, 2);
    EXPECT_EQ(out.hotX, 3);
    EXPECT_EQ(out.hotY, 4);
    const std::vector<uint8_t> expected = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,    0, 0xFF, 0xFF,
                                           0,    0, 0, 0,    0, 0xFF, 0, 0xFF, 0xFF, 0, 0,    0xFF};
    EXPECT_EQ(std::vector<uint8_t>(out.rgba.begin(), out.rgba.end()), expected);
    int x = 0, y = 0;
    CursorHotSpot(out, x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
}

TEST_F(InterfaceCursorTest, AFileThatNeverComesOrDoesNotDecodeFails) {
    struct Case {
        const char* what;
        bool listed;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"not listed", false, {}},
        {"shorter than its trailer", true, {0x01}},
        {"a trailer counting frames that are not there", true, {0x00, 0x00, 0x00, 0x05}},
    };
    int32_t id = 50;
    for (const Case& c : cases) {
        if (c.listed)
            files.Arrive(uint32_t(id), c.bytes);
        else
            files.Unlist(uint32_t(id));
        CursorSprite out;
        EXPECT_EQ(LoadCursorFrame(*sprites, id, 0, 0, out), CursorLoad::kFailed) << c.what;
        EXPECT_TRUE(out.rgba.Empty()) << c.what;
        ++id;
    }
}

TEST_F(InterfaceCursorTest, BeforeTheRegistryIsReadyTheDefaultCursorAsksForNoFile) {
    InterfaceManager manager;
    manager.services.sprites = sprites.get();
    CursorSprite out;
    EXPECT_EQ(manager.LoadCursorSprite(3, out), CursorLoad::kFailed);
    EXPECT_TRUE(files.requests.empty());
    EXPECT_TRUE(files.ensures.empty());
}

}  // namespace
}  // namespace kel

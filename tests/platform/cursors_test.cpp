// Cursor choice: the system arrow outside the interface or for id -1, a
// sprite cursor otherwise, retried while loading and recorded on failure.
#include "platform/cursors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory/shared_block.h"

namespace kel {
namespace {

void FillPixels(CursorSprite& sprite, size_t bytes, uint8_t value) {
    sprite.rgba.Resize(0);
    sprite.rgba.Resize(bytes);
    if (bytes != 0) std::memset(sprite.rgba.Data(), value, bytes);
}

TEST(CursorHotSpotTest, OffsetAndClamping) {
    struct Case {
        uint8_t hotX, hotY;
        int32_t xOffset, yOffset;
        int wantX, wantY;
    } cases[] = {
        {4, 5, 0, 0, 4, 5},      {4, 5, 1, 2, 3, 3},       {1, 1, 3, 3, 0, 0},
        {200, 40, 0, 0, 16, 16}, {20, 20, -2, -2, 16, 16},
    };
    for (Case c : cases) {
        CursorSprite sprite;
        sprite.width = 16;
        sprite.height = 16;
        sprite.hotX = c.hotX;
        sprite.hotY = c.hotY;
        sprite.xOffset = c.xOffset;
        sprite.yOffset = c.yOffset;
        int x = -1, y = -1;
        CursorHotSpot(sprite, x, y);
        EXPECT_EQ(x, c.wantX) << int(c.hotX) << " - " << c.xOffset;
        EXPECT_EQ(y, c.wantY) << int(c.hotY) << " - " << c.yOffset;
    }
}

class FakeCursorSource final : public CursorSource {
public:
    bool PointerInCanvas() override { return inside; }
    CursorLoad LoadCursorSprite(int32_t cursorId, CursorSprite& out) override {
        ++loads;
        lastId = cursorId;
        if (load == CursorLoad::kReady) {
            out.width = sprite.width;
            out.height = sprite.height;
            out.xOffset = sprite.xOffset;
            out.yOffset = sprite.yOffset;
            out.hotX = sprite.hotX;
            out.hotY = sprite.hotY;
            out.rgba.Resize(0);
            out.rgba.Resize(sprite.rgba.Count());
            if (!sprite.rgba.Empty()) std::memcpy(out.rgba.Data(), sprite.rgba.Data(), sprite.rgba.Count());
        }
        return load;
    }
    bool inside = true;
    CursorLoad load = CursorLoad::kReady;
    CursorSprite sprite;
    int loads = 0;
    int32_t lastId = 0;
};

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        source.sprite.width = 8;
        source.sprite.height = 8;
        FillPixels(source.sprite, 8 * 8 * 4, 0xFF);
        window = MakeShared<MainWindow>(nullptr, nullptr);
    }
    void TearDown() override {
        window.Reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    FakeCursorSource source;
    SharedRef<MainWindow> window;
    int32_t currentId = -1;
};

TEST_F(CursorTest, SystemCursorWantedWhileShownDoesNothing) {
    SetCustomCursor(*window, currentId, -1, source);
    EXPECT_EQ(currentId, -1);
    EXPECT_EQ(source.loads, 0);
    EXPECT_EQ(window->cursor, nullptr);
}

TEST_F(CursorTest, SpriteCursorIsSetOnceThenBackToTheArrow) {
    source.sprite.hotX = 5;
    source.sprite.xOffset = 2;
    source.sprite.hotY = 1;
    SetCustomCursor(*window, currentId, 12, source);
    EXPECT_EQ(currentId, 12);
    ASSERT_NE(window->cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), window->cursor);
    EXPECT_NE(window->cursorSurface, nullptr);
    EXPECT_EQ(window->cursorHotSpot[0], 3);
    EXPECT_EQ(window->cursorHotSpot[1], 1);
    SetCustomCursor(*window, currentId, 12, source);  // same id: not loaded again
    EXPECT_EQ(source.loads, 1);

    source.inside = false;  // the pointer left the interface
    SetCustomCursor(*window, currentId, 12, source);
    EXPECT_EQ(currentId, -1);
    EXPECT_EQ(window->cursor, nullptr);
    EXPECT_EQ(window->cursorSurface, nullptr);
    EXPECT_EQ(window->cursorHotSpot[0], 0);
}

TEST_F(CursorTest, LoadingSpriteIsAskedAgainNextFrame) {
    source.load = CursorLoad::kNotYet;
    SetCustomCursor(*window, currentId, 3, source);
    SetCustomCursor(*window, currentId, 3, source);
    EXPECT_EQ(currentId, -1);
    EXPECT_EQ(source.loads, 2);
    source.load = CursorLoad::kReady;
    SetCustomCursor(*window, currentId, 3, source);
    EXPECT_EQ(currentId, 3);
    EXPECT_NE(window->cursor, nullptr);
}

TEST_F(CursorTest, SpriteWithoutSurfaceKeepsThePreviousCursorAndIsNotRetried) {
    SetCustomCursor(*window, currentId, 1, source);
    SDL_Cursor* first = window->cursor;
    ASSERT_NE(first, nullptr);
    struct Bad {
        const char* name;
        int32_t width, height;
        size_t bytes;
        CursorLoad load;
    } bads[] = {
        {"failed load", 8, 8, 256, CursorLoad::kFailed},
        {"too few pixels", 8, 8, 255, CursorLoad::kReady},
        {"no size", 0, 8, 0, CursorLoad::kReady},
    };
    int32_t id = 2;
    for (const Bad& b : bads) {
        source.load = b.load;
        source.sprite.width = b.width;
        source.sprite.height = b.height;
        FillPixels(source.sprite, b.bytes, 0);
        int loadsBefore = source.loads;
        SetCustomCursor(*window, currentId, id, source);
        EXPECT_EQ(currentId, id) << b.name;
        EXPECT_EQ(window->cursor, first) << b.name;
        SetCustomCursor(*window, currentId, id, source);
        EXPECT_EQ(source.loads, loadsBefore + 1) << b.name << " was tried again";
        ++id;
    }
}

}  // namespace
}  // namespace kel

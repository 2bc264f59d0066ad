// Object icons through the application: after the game login against the
// loopback servers, a graphic component showing the default sword (item 4)
// gets its icon, rendered from the sword's model into the texture manager's
// small pages, and draws it through the application's canvas; a second
// component showing the same item shares the entry. The icon's texels are
// the sword, not a clear picture, and match their golden (MYR_UPDATE_GOLDEN=1
// remakes it). A component in the player's colours builds its picture from
// the local player's look, kept in that look's item cache apart from the
// item's worn model.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"
#include "defs/types/models/entity_model_composer.h"
#include "gameserver/server_world.h"
#include "gl/textures/texture.h"
#include "model/model.h"
#include "scene_draw/appearance_model.h"
#include "scene_draw/object_sprite_renderer.h"
#include "ui/component_host.h"
#include "ui/graphic_component.h"
#include "ui/text/interface_canvas.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

class CanvasOnlyHost final : public ComponentHost {
public:
    explicit CanvasOnlyHost(ComponentCanvas* target) : canvas(target) {}
    ComponentCanvas* Canvas() override { return canvas; }
    int32_t LanguageIndex() const override { return 0; }
    bool IsAwaitingComponent(const InterfaceComponent&) const override { return false; }
    bool FindItem(int32_t, std::string&, bool&) override { return false; }
    void DrawComponentList(const std::vector<ComponentEntry>&, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t) override {}
    const AttachedInterface* FindAttachedInterface(int32_t) const override { return nullptr; }
    const std::vector<ComponentEntry>* GroupRootList(int32_t) override { return nullptr; }
    ComponentCanvas* canvas;
};

using ObjectIconApp = test::WorldLoopback;

int64_t Opaque(const test::Rgba8Image& image) {
    int64_t n = 0;
    for (size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] != 0;
    return n;
}

// Pixels more than `tolerance` apart in any channel, coverage included.
int64_t OutsideRgba(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return -1;
    int64_t outside = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tolerance) {
                ++outside;
                break;
            }
    return outside;
}

// The entry's texels, top row first.
test::Rgba8Image EntryTexels(const TextureEntry& entry) {
    const TextureSlot& slot = entry.page->slots[static_cast<size_t>(entry.slot)];
    test::Rgba8Image image{slot.width, slot.height,
                           std::vector<uint8_t>(size_t(slot.width) * slot.height * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureSubImage(entry.page->texture->Name(), 0, slot.x, slot.y, 0, slot.width, slot.height, 1,
                         GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(image.pixels.size()),
                         image.pixels.data());
    return image;
}

TEST_F(ObjectIconApp, TheSwordsIconIsRenderedFromItsModelAndDrawn) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // The picture keeps the world's ambient colour, which the square's
    // environment changes once it is in: picture it after that.
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    GraphicServices* services = GraphicComponent::Services();
    ASSERT_NE(services, nullptr);
    ASSERT_NE(app->interfaces.canvas2D, nullptr);
    InterfaceCanvas canvas(*app->interfaces.canvas2D);
    CanvasOnlyHost host(&canvas);
    GraphicComponent graphic(&host, nullptr, 5, 0);
    graphic.computedWidth = 36;
    graphic.computedHeight = 32;
    graphic.SetObjectId(4);
    graphic.SetObjectCount(1);
    LoadStatus last = LoadStatus::kNotYet;
    ASSERT_TRUE(RunUntil([&] {
        last = graphic.DrawGraphic(100, 100);
        return last != LoadStatus::kNotYet;
    })) << LogText();
    ASSERT_EQ(last, LoadStatus::kReady) << LogText();
    ASSERT_TRUE(graphic.iconSprite && graphic.iconSprite->IsValid());
    EXPECT_EQ(graphic.iconKey, ObjectSpriteKey(4, 0, false, 0));
    EXPECT_EQ(graphic.iconKey, (uint64_t{1} << 17) | 4u);
    EXPECT_EQ(graphic.iconSprite->page->kind, 1) << "object icons live in the small pages";
    EXPECT_TRUE(services->iconList->Holds(graphic.iconKey)) << "a new icon is recorded";

    const test::Rgba8Image icon = EntryTexels(*graphic.iconSprite);
    ASSERT_EQ(icon.width, 36);
    ASSERT_EQ(icon.height, 32);
    EXPECT_GT(Opaque(icon), 10) << "the sword covers part of the picture";
    EXPECT_LT(Opaque(icon), 36 * 32 - 40) << "and leaves the rest clear";
    std::string golden = kel::test_paths::kAppGoldenDir;
    golden += "/object_icon_sword.png";
    if (test::UpdatingGoldens()) {
        ASSERT_TRUE(test::WritePng(golden, icon));
    }
    test::Rgba8Image expected;
    ASSERT_TRUE(test::ReadPng(golden, expected)) << "no golden " << golden;
    EXPECT_LE(OutsideRgba(icon, expected, 2), 36 * 32 / 1000);
    // Asked again, the icon comes from the texture manager at once.
    GraphicComponent second(&host, nullptr, 5, 0);
    second.computedWidth = 36;
    second.computedHeight = 32;
    second.SetObjectId(4);
    second.SetObjectCount(1);
    EXPECT_EQ(second.DrawGraphic(0, 0), LoadStatus::kReady);
    EXPECT_EQ(second.iconSprite.Get(), graphic.iconSprite.Get()) << "one entry for one key";
    app->Shutdown();
}

// The shield is worn and pictured from the same model file: its worn part
// (short of drawing) and its picture's model in the look's colours (finished)
// share the look's item cache under two keys, and the picture is made.
TEST_F(ObjectIconApp, AnIconInThePlayersColoursIsBuiltFromTheLocalLookBesideItsWornPart) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(Until([&] { return WindowBuilt() && (world_ = World()) != nullptr; })) << LogText();
    constexpr int32_t kShield = 5;
    constexpr size_t kShieldSlot = 5;
    world_->With([&](::gameserver::ServerWorld& w) {
        w.DressLocalPlayer(w.WornFigure(static_cast<int32_t>(kShieldSlot), kShield, 2, 1));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    std::shared_ptr<PlayerEntity> local;
    ASSERT_TRUE(Until([&] {
        local = app->world.localPlayer.GetPlayer();
        AssetHandle<Model> composite;
        return local && local->kit && local->kit->slotIds[kShieldSlot].itemId == kShield &&
               local->BuildModel(composite) == LoadStatus::kReady;
    })) << LogText();
    ASSERT_TRUE(local->appearanceModel);
    EntityModelComposer& look = local->appearanceModel->composer;
    const SharedRef<Model> worn = look.itemModels.cache.FindHandle(AppearanceModel::kWornModelKey | kShield);
    ASSERT_TRUE(worn) << "the worn part is kept under its own key";
    EXPECT_EQ(worn->State(), 2);

    ASSERT_NE(app->interfaces.canvas2D, nullptr);
    InterfaceCanvas canvas(*app->interfaces.canvas2D);
    CanvasOnlyHost host(&canvas);
    GraphicComponent coloured(&host, nullptr, 5, 0);
    coloured.computedWidth = 36;
    coloured.computedHeight = 32;
    coloured.SetObjectId(kShield);
    coloured.SetObjectCount(1);
    coloured.usePlayerAppearance = 1;
    LoadStatus last = LoadStatus::kNotYet;
    ASSERT_TRUE(RunUntil([&] {
        last = coloured.DrawGraphic(100, 100);
        return last != LoadStatus::kNotYet;
    })) << LogText();
    ASSERT_EQ(last, LoadStatus::kReady) << LogText();
    EXPECT_EQ(coloured.iconKey, (uint64_t{1} << 20) | (uint64_t{1} << 17) | uint64_t{kShield});
    ASSERT_TRUE(coloured.iconSprite && coloured.iconSprite->IsValid());
    const SharedRef<Model> pictured = look.itemModels.cache.FindHandle(kShield);
    ASSERT_TRUE(pictured) << "the picture's model is not in the look's cache";
    EXPECT_EQ(pictured->State(), kModelReady);
    EXPECT_NE(pictured.Get(), worn.Get());
    EXPECT_EQ(look.itemModels.cache.FindHandle(AppearanceModel::kWornModelKey | kShield).Get(), worn.Get())
        << "the worn part is still the worn part";
    EXPECT_FALSE(GraphicComponent::Services()->iconList->Holds(coloured.iconKey))
        << "the player's colours are not kept across runs";

    // The same item without the player's colours is another picture.
    GraphicComponent plain(&host, nullptr, 5, 0);
    plain.computedWidth = 36;
    plain.computedHeight = 32;
    plain.SetObjectId(kShield);
    plain.SetObjectCount(1);
    ASSERT_TRUE(RunUntil([&] {
        last = plain.DrawGraphic(0, 0);
        return last != LoadStatus::kNotYet;
    })) << LogText();
    ASSERT_EQ(last, LoadStatus::kReady);
    EXPECT_EQ(plain.iconKey, (uint64_t{1} << 17) | uint64_t{kShield});
    EXPECT_NE(plain.iconSprite.Get(), coloured.iconSprite.Get());
    app->Shutdown();
}

}  // namespace
}  // namespace kel

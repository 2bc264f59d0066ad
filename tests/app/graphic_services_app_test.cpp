// The graphic components' services as the start-up wires them: the texture
// manager, the object icons and their list, the web pictures' address; a
// graphic drawn through the application's canvas; and the services taken
// down with the texture manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windowed_app_fixture.h"
#include "asset/image/object_icon_list.h"
#include "asset/texture/texture_manager.h"
#include "render/canvas/canvas_2d.h"
#include "ui/component_host.h"
#include "ui/graphic_component.h"
#include "ui/text/interface_canvas.h"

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

using GraphicServicesAppTest = test::WindowedAppFixture;

TEST_F(GraphicServicesAppTest, StartUpWiresTheGraphicServicesAndShutDownClearsThem) {
    ASSERT_TRUE(StartApp()) << app->StartupError();
    GraphicServices* services = GraphicComponent::Services();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->textures, app->interfaces.textureManager.get());
    EXPECT_NE(services->iconRenderer, nullptr);
    EXPECT_NE(services->iconList, nullptr);
    ASSERT_TRUE(services->webImageSource);
    (void)services->webImageSource();

    ASSERT_NE(app->interfaces.canvas2D, nullptr);
    InterfaceCanvas canvas(*app->interfaces.canvas2D);
    CanvasOnlyHost host(&canvas);
    GraphicComponent graphic(&host, nullptr, 5, 0);
    graphic.computedWidth = 8;
    graphic.computedHeight = 8;
    // No sprite: failed. An object: the icon renderer makes no icon yet.
    EXPECT_EQ(graphic.DrawGraphic(0, 0), LoadStatus::kFailed);
    graphic.SetObjectId(1);
    EXPECT_EQ(graphic.DrawGraphic(0, 0), LoadStatus::kFailed);
    EXPECT_EQ(services->iconList->Count(), 0u);

    app->Shutdown();
    EXPECT_EQ(GraphicComponent::Services(), nullptr);
}

}  // namespace
}  // namespace kel

// An interface manager drawing through an interface canvas on a real GL
// canvas, with an empty root group for the test to fill.
#pragma once

#include <memory>

#include "render/canvas/canvas_gl_fixture.h"
#include "ui/interface_manager.h"
#include "ui/text/interface_canvas.h"

namespace kel::test {

class InterfaceCanvasFixture : public CanvasGlFixture {
protected:
    void SetUp() override {
        CanvasGlFixture::SetUp();
        target_ = std::make_unique<InterfaceCanvas>(*canvas_);
        interfaces_.services.renderer = &renderer_;
        interfaces_.services.canvas = canvas_;
        interfaces_.services.componentCanvas = target_.get();
        root_ = std::make_shared<InterfaceGroup>();
    }

    InterfaceManager interfaces_;
    std::unique_ptr<InterfaceCanvas> target_;
    InterfaceGroupRef root_;
};

}  // namespace kel::test

// Making a new window the application's current one: with and without a
// window holder, and replacing an earlier window.
#include <gtest/gtest.h>

#include <memory>

#include "app/myr_app.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "platform/main_window.h"

namespace kel {
namespace {

// Checks, mostly by counting handles, who keeps a window once it is passed to SetWindow, on an
// application that is built but never started. One overload of SetWindow installs a WindowHolder;
// the other makes a shared window current and hands it to the holder if there is one. Tests that
// need a holder therefore install it before setting a window.
class WindowChangeTest : public ::testing::Test {
protected:
    SharedRef<MainWindow> NewWindow() {
        return MakeShared<MainWindow>(app.GetWindow(), app.GetInputTarget());
    }

    ThreadRegistry threads;
    // Declared after the registry whose address it takes, so it is destroyed first.
    MyrApp app{nullptr, &threads};
};

TEST_F(WindowChangeTest, WithoutAHolderOnlyTheApplicationsWindowChanges) {
    SharedRef<MainWindow> window = NewWindow();
    app.SetWindow(window);
    EXPECT_EQ(app.Window(), window.Get());
    EXPECT_EQ(app.GetWindow(), nullptr) << "no holder is made for the window";
    EXPECT_EQ(window.UseCount(), 2) << "the test's handle and the application's";
}

TEST_F(WindowChangeTest, TheHolderTakesTheWindowAndReportsItsMovesFromThen) {
    app.SetWindow(std::make_unique<WindowHolder>(app, app.GetWindowCreateInfo()));
    // Borrowed pointer: the application owns the holder.
    WindowHolder* holder = app.GetWindow();
    ASSERT_NE(holder, nullptr);
    ASSERT_FALSE(holder->reportGeometry.load());
    SharedRef<MainWindow> window = NewWindow();
    app.SetWindow(window);
    EXPECT_EQ(app.Window(), window.Get());
    EXPECT_EQ(holder->window.Get(), window.Get());
    EXPECT_TRUE(holder->reportGeometry.load());
    EXPECT_EQ(window.UseCount(), 3) << "the test's, the application's and the holder's";
}

TEST_F(WindowChangeTest, ANewWindowReleasesTheOldOne) {
    app.SetWindow(std::make_unique<WindowHolder>(app, app.GetWindowCreateInfo()));
    SharedRef<MainWindow> first = NewWindow();
    SharedRef<MainWindow> second = NewWindow();
    app.SetWindow(first);
    app.SetWindow(second);
    // The first SetWindow brought this count to 3; the second replaced the application's and the
    // holder's handles, leaving the test's own.
    EXPECT_EQ(first.UseCount(), 1) << "neither the application nor the holder keeps the old window";
    EXPECT_EQ(app.GetWindow()->window.Get(), second.Get());
    app.DestroyWindow();
    EXPECT_EQ(second.UseCount(), 1) << "destroying the window drops both handles";
}

}  // namespace
}  // namespace kel

// What the game server hears of the player's input, through the application
// with real SDL events against the loopback game server's record of client
// packets: the pointer's path through the game view and the window with the
// clicks at its end, the keys pressed (a held key's repeats left out), and
// the camera's turns in the server's angles.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/client_session.h"
#include "app/key_events.h"
#include "app/pointer_events.h"
#include "app/world_loopback_fixture.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;
using Point = std::pair<int, int>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The points of a path report, read with the forms as the server reads
// them; `extra` bytes follow each sample. A report goes on from where the
// one before it ended (`at`).
std::vector<Point> PathPoints(const Bytes& p, size_t extra, Point& at) {
    std::vector<Point> points;
    auto absolute = [&](size_t i) {
        const uint32_t v =
            uint32_t{p[i]} << 24 | uint32_t{p[i + 1]} << 16 | uint32_t{p[i + 2]} << 8 | p[i + 3];
        at =
            v == 0x80000000u ? Point{-1, -1} : Point{static_cast<int>(v & 0xFFFF), static_cast<int>(v >> 16)};
    };
    for (size_t i = 2; i < p.size();) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            const int v = b << 8 | p[i + 1];
            at = {at.first + ((v >> 6) & 63) - 32, at.second + (v & 63) - 32};
            i += 2;
        } else if (b < 0xC0) {
            at = {at.first + p[i + 1] - 128, at.second + p[i + 2] - 128};
            i += 3;
        } else if (b < 0xE0) {
            absolute(i + 1);
            i += 5;
        } else {
            absolute(i + 2);
            i += 6;
        }
        i += extra;
        points.push_back(at);
    }
    return points;
}

class InputReportsApp : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && World() != nullptr; })) << LogText();
        SDL_SetWindowInputFocus(app->Window()->sdlWindow);
    }
    std::vector<Bytes> Received(int32_t opcode) {
        std::vector<Bytes> out;
        for (const auto& session : game_->Sessions())
            for (const ::gameserver::ReceivedPacket& p : session->Received())
                if (p.opcode == opcode) out.push_back(p.payload);
        return out;
    }
    void Key(uint32_t type, SDL_Keycode key) { test::SendKey(*app, type, key); }
    // The camera's angles as the server is told them: pitch, then the yaw turned.
    bool ServerAngles(Bytes& out) {
        Quatd orientation;
        CameraAngles angles;
        if (!app->world.camera.ActiveCamera().GetLookAtAngles(orientation, angles)) return false;
        const int yaw = ((3072 - angles.yaw) % 2048 + 2048) % 2048;
        out = {static_cast<uint8_t>(angles.pitch >> 8), static_cast<uint8_t>(angles.pitch),
               static_cast<uint8_t>(yaw >> 8), static_cast<uint8_t>(yaw)};
        return true;
    }
};

TEST_F(InputReportsApp, ThePointersPathEndsWhereItsClickIsReported) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const std::vector<Point> moves = {{200, 150}, {230, 160}, {480, 170}, {500, 400}};
    for (const Point& m : moves) {
        ASSERT_NO_FATAL_FAILURE(test::PushMotion(*app, m.first, m.second));
        StepFrame();
    }
    test::ClickBetweenTicks(*app, 500, 400, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return !Received(45).empty() && !Received(72).empty(); }));
    // Each path reaches its click's point: the game view's in canvas points,
    // which are the window's at this size.
    for (const auto& [kind, extra] : {std::pair<int32_t, size_t>{97, 0}, {5, 1}}) {
        std::vector<Point> points;
        Point at{-1, -1};
        for (const Bytes& report : Received(kind)) {
            ASSERT_GE(report.size(), 2u) << kind;
            const std::vector<Point> some = PathPoints(report, extra, at);
            points.insert(points.end(), some.begin(), some.end());
        }
        ASSERT_GE(points.size(), moves.size()) << kind;
        EXPECT_EQ(std::vector<Point>(points.end() - static_cast<std::ptrdiff_t>(moves.size()), points.end()),
                  moves)
            << kind;
    }
    const Bytes view = Received(45).back();
    ASSERT_EQ(view.size(), 6u);
    EXPECT_EQ(view[0] << 8 | view[1], 400);
    EXPECT_EQ(view[2] << 8 | view[3], 500);
    EXPECT_EQ(view[4] & 0x80, 0x80) << "not the left button";
    const Bytes window = Received(72).back();
    ASSERT_EQ(window.size(), 7u);
    EXPECT_EQ(window[0], 4) << "the right button, no flag";
    EXPECT_EQ(window[3] | window[4] << 8, 400);
    EXPECT_EQ(window[5] | window[6] << 8, 500);
}

TEST_F(InputReportsApp, KeysGoOutOnceEachAndTheCameraTurnInTheServersAngles) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The view is told once it has an orientation.
    ASSERT_TRUE(RunUntil([&] { return !Received(37).empty(); }));

    // "a" pressed and let go within a tick; then "b" held past a repeat.
    Key(SDL_KEYDOWN, SDLK_a);
    Key(SDL_KEYUP, SDLK_a);
    ASSERT_TRUE(RunUntil([&] { return !Received(87).empty(); }));
    ASSERT_EQ(Received(87).size(), 1u);
    Bytes keys = Received(87).back();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], 48) << "the game's code of a";
    Key(SDL_KEYDOWN, SDLK_b);
    Key(SDL_KEYDOWN, SDLK_b);
    Key(SDL_KEYUP, SDLK_b);
    ASSERT_TRUE(RunUntil([&] { return Received(87).size() == 2; }));
    keys = Received(87).back();
    ASSERT_EQ(keys.size(), 4u) << "the repeat is left out";
    EXPECT_EQ(keys[0], 68) << "the game's code of b";
    for (int i = 0; i < 10; ++i) StepFrame();
    EXPECT_EQ(Received(87).size(), 2u) << "each press goes once";

    // Turned with the arrow key: the last report is where the view came to rest.
    const size_t before = Received(37).size();
    Key(SDL_KEYDOWN, SDLK_LEFT);
    for (int i = 0; i < 40; ++i) StepFrame();
    Key(SDL_KEYUP, SDLK_LEFT);
    Bytes expected;
    ASSERT_TRUE(RunUntil([&] {
        return ServerAngles(expected) && Received(37).size() > before + 1 && Received(37).back() == expected;
    })) << Received(37).size()
        << " reports";
    const std::vector<Bytes> turns = Received(37);
    EXPECT_NE(turns[before - 1], turns.back()) << "the turn changed the yaw";
}

}  // namespace
}  // namespace kel

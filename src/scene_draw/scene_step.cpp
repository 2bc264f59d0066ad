/*
 * Runs one frame of the scene in a fixed order, because later steps read what earlier ones leave
 * in the shared state. Render advances the camera, refreshes the entities' priorities, thins out
 * crowded tiles, picks the roof level, builds the camera record, updates the world, and then draws
 * and post-processes. Crowding takes two passes over the entities for each level, the first
 * counting per tile and the second deciding who gives way. Roofs are handled either by one level
 * returned for the whole view or by hiding them tile by tile along the line from the eye to the
 * look-at point.
 */
#include "scene_draw/scene_step.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl/frame_step.h"
#include "scene_draw/scene_view_draw.h"

namespace kel {

namespace {

constexpr int32_t kTile = 512;
constexpr int32_t kCrowdHalf = 320;
// Offsets run from -320 to 320 inclusive, which makes 2 * 320 + 1 cells a side.
constexpr int32_t kCrowdSide = 641;

// The cast truncates toward zero: 1300 gives tile 2, and both 100 and -100 give tile 0.
int32_t TileOf(float v) {
    return static_cast<int32_t>(v / static_cast<float>(kTile));
}
int32_t TileOf(double v) {
    return static_cast<int32_t>(v / static_cast<double>(kTile));
}

// As a bit pattern -1 has every bit set, so without the first test it would answer yes to any bit.
bool HasBit(int32_t flags, int32_t bit) {
    return flags != -1 && (flags & bit) != 0;
}

// A cell never marked reads 0.
int16_t Read(SortedRecordVector<CrowdCell>& map, int32_t cell) {
    // The search can land on a larger key or on the end, so the key is compared before the value
    // is used.
    const CrowdCell* found = map.LowerBound(cell);
    return found != map.end() && found->key == cell ? found->value : int16_t{0};
}

// The cell's figure, a missing cell first put in at 0.
int16_t& At(SortedRecordVector<CrowdCell>& map, int32_t cell) {
    CrowdCell fresh{cell, 0};
    return map.InsertHint(map.end(), fresh)->value;
}

// The footprint's first cell offsets relative to the origin tile.
void Footprint(CrowdingEntity& e, int32_t originX, int32_t originZ, int32_t& tx, int32_t& tz, int32_t& size) {
    // The position is the footprint's centre, so half its width, 256 per tile, is taken off. At x
    // 5120 with size 2 the edge is 4608, tile 9; with an origin of 7 the offset is 2.
    const Vec3f p = e.WorldPosition();
    size = e.SizeInTiles();
    tx = static_cast<int32_t>(p.x - 256.0f * static_cast<float>(size)) / kTile - originX;
    tz = static_cast<int32_t>(p.z - 256.0f * static_cast<float>(size)) / kTile - originZ;
}

// Shifts both offsets to 0..640 and packs them row by row: (-320, -320) gives 0, (0, 0) gives
// 205440 and (320, 320) gives 410880. An offset out of range would fall on another row's cell, so
// CountTileCrowding rejects those first.
int32_t CellOf(int32_t a, int32_t b) {
    return (a + kCrowdHalf) + (b + kCrowdHalf) * kCrowdSide;
}

}  // namespace

// The angle is in radians and the planes must differ. With w taken from z, depth after the divide
// is -1 at the near plane and 1 at the far plane.
Matrix4 SceneStep::Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane) {
    Matrix4 m = Matrix4::Zero;
    const float t = std::tan(fieldOfView / 2.0f);
    m.m[0] = (1.0f / t) / aspect;
    m.m[5] = 1.0f / t;
    m.m[10] = (farPlane + nearPlane) / (farPlane - nearPlane);
    m.m[11] = 1.0f;
    m.m[14] = -2.0f * nearPlane * farPlane / (farPlane - nearPlane);
    return m;
}

float SceneStep::CameraDistanceFactor(float distance) {
    // 3459600 is 1860 squared, and 5740 is 7600 - 1860, so the factor falls from 1 at 1860 to 0 at
    // 7600. A distance of 4730 gives 2870 / 5740 = 0.5.
    if (distance * distance <= 3459600.0f) return 1.0f;
    const float d = std::round(std::min(distance, 7600.0f));
    const float f = (7600.0f - d) / 5740.0f;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

bool SceneStep::IsCloseCamera(SceneCamera& camera) {
    const int32_t mode = camera.Mode();
    // Modes 2 and 3 are close by themselves; in mode 6 the camera's controllers decide.
    if (mode != 6) return mode == 2 || mode == 3;
    return camera.ControllersClose();
}

// First pass: leaves in each covered cell the highest priority and how many entities share it.
// Priorities 2, 5, 5 end as top 5 with count 2, in whatever order they come.
void SceneStep::CountTileCrowding(SceneStepState& state, CrowdingEntity& e, int32_t level, int32_t originX,
                                  int32_t originZ) {
    if (e.Level() != level) return;
    const int16_t p = e.CrowdingPriority();
    if (p == -1 || e.IsOffTileCentre() || e.NeverCrowd()) return;
    int32_t tx = 0, tz = 0, size = 0;
    Footprint(e, originX, originZ, tx, tz, size);
    // The whole footprint has to fit: size 3 at offset 319 reaches 321 and is out. The priority of
    // -1 also takes the entity out of the second pass, which would otherwise look up cells never
    // counted.
    if (tx < -kCrowdHalf || tz < -kCrowdHalf || tx + size - 1 > kCrowdHalf || tz + size - 1 > kCrowdHalf) {
        e.SetCrowdingPriority(-1);
        return;
    }
    for (int32_t a = tx; a < tx + size; ++a)
        for (int32_t b = tz; b < tz + size; ++b) {
            const int32_t c = CellOf(a, b);
            const int16_t top = Read(state.crowdTop, c);
            // A new top restarts the count at 1. An unmarked cell reads 0, so an entity of
            // priority 0 takes the equal branch and its count still begins at 1.
            if (top < p) {
                At(state.crowdTop, c) = p;
                At(state.crowdCount, c) = 1;
            } else if (top == p) {
                At(state.crowdCount, c) = static_cast<int16_t>(Read(state.crowdCount, c) + 1);
            }
        }
}

// Second pass, valid only after the first has seen every entity of the level. It uses up the
// counts as it goes, so it cannot be run twice on the same maps.
void SceneStep::MarkCrowdedEntities(SceneStepState& state, CrowdingEntity& e, int32_t level, int32_t originX,
                                    int32_t originZ) {
    if (e.Level() != level) return;
    const int16_t p = e.CrowdingPriority();
    // An entity with its own sequence was counted in the first pass and leaves without lowering
    // the count, so an equal on the same single tile finds 2 and gives way to it.
    if (p == -1 || e.IsOffTileCentre() || e.NeverCrowd() || e.HasOwnSequence()) {
        e.SetCrowded(false);
        return;
    }
    int32_t tx = 0, tz = 0, size = 0;
    Footprint(e, originX, originZ, tx, tz, size);
    if (size <= 1) {
        const int32_t c = CellOf(tx, tz);
        // Among equals the last one visited stays: with a count of 3 the first two are crowded and
        // lower it to 1, and the third is not. A priority below the top is always crowded.
        if (Read(state.crowdTop, c) == p) {
            const int16_t count = Read(state.crowdCount, c);
            if (count < 2) {
                e.SetCrowded(false);
            } else {
                At(state.crowdCount, c) = static_cast<int16_t>(count - 1);
                e.SetCrowded(true);
            }
        } else {
            e.SetCrowded(true);
        }
        return;
    }
    // A larger entity stays as soon as one of its cells has it as the last holder of the top
    // priority. This is settled before any count is lowered, so an entity that stays changes
    // nothing.
    for (int32_t a = tx; a < tx + size; ++a)
        for (int32_t b = tz; b < tz + size; ++b) {
            const int32_t c = CellOf(a, b);
            if (Read(state.crowdTop, c) == p && Read(state.crowdCount, c) <= 1) {
                e.SetCrowded(false);
                return;
            }
        }
    // Gives up its share only in cells where it holds the top; elsewhere it was not part of the
    // count.
    for (int32_t a = tx; a < tx + size; ++a)
        for (int32_t b = tz; b < tz + size; ++b) {
            const int32_t c = CellOf(a, b);
            if (Read(state.crowdTop, c) == p)
                At(state.crowdCount, c) = static_cast<int16_t>(Read(state.crowdCount, c) - 1);
        }
    e.SetCrowded(true);
}

// Cells are counted from the player's first tile, which keeps the keys small. They do not include
// the level, so the maps are cleared for each one.
void SceneStep::CrowdTiles(SceneStepState& state, SceneClient& client, const SceneLocalPlayer& player) {
    const int32_t ox =
        static_cast<int32_t>(player.nodePosition.x - 256.0f * static_cast<float>(player.size)) / kTile;
    const int32_t oz =
        static_cast<int32_t>(player.nodePosition.z - 256.0f * static_cast<float>(player.size)) / kTile;
    for (int32_t level = 0; level < 4; ++level) {
        state.crowdTop.Clear();
        state.crowdCount.Clear();
        client.ForEachCrowdingEntity([&](CrowdingEntity& e) { CountTileCrowding(state, e, level, ox, oz); });
        client.ForEachCrowdingEntity(
            [&](CrowdingEntity& e) { MarkCrowdedEntities(state, e, level, ox, oz); });
    }
}

void SceneStep::HideRoofsAlongView(SceneStepState&, SceneClient& client, SceneWorld& world,
                                   const SceneLocalPlayer& player) {
    SceneCamera& camera = client.Camera();
    const uint32_t stamp = client.FrameCounter();
    const int32_t level = player.level;
    const bool close = IsCloseCamera(camera);
    // A close camera skips both general updates, here and for the eye's tile, and relies on the
    // look-at tile and the walk below.
    if (!close)
        world.UpdateRoofHiding(stamp, level, TileOf(player.nodePosition.x), TileOf(player.nodePosition.z));
    const Vec3d eye = camera.EyePoint();
    const Vec3f look = camera.LookAtPoint();
    const int32_t ax = TileOf(static_cast<float>(eye.x)), az = TileOf(static_cast<float>(eye.z));
    const int32_t bx = TileOf(look.x), bz = TileOf(look.z);
    if (!close) world.UpdateRoofHiding(stamp, level, ax, az);
    // With no line to walk there is nothing more to do. It also ensures that the longer of the two
    // distances, the divisor below, is not 0.
    if (ax == bx && az == bz) return;
    if (world.RoofHiding()) world.HideRoofsAt(stamp, level, bx, bz);
    // True when the walk should stop.
    auto test = [&](int32_t x, int32_t z) {
        if (!HasBit(world.TileFlags(level, x, z), 4)) return false;
        if (world.RoofHiding()) world.HideRoofsAt(stamp, level, x, z);
        // A close camera stops at the first tile with the bit set; otherwise the walk goes on to
        // the look-at tile.
        return close;
    };
    const int32_t dx = std::abs(bx - ax), dz = std::abs(bz - az);
    // A line walk in whole tiles: one step along the longer axis each time, and a sideways step
    // when the error passes 511. Starting at half of 512 centres those steps. For dx 4 and dz 2
    // each step adds 256, so z moves on the first and third.
    int32_t x = ax, z = az, e = 256;
    if (dz < dx) {
        while (x != bx) {
            x += bx > x ? 1 : -1;
            if (test(x, z) || test(x, z + 1) || test(x, z - 1)) return;
            e += dz * 512 / dx;
            if (e > 511) {
                e -= 512;
                if (z < bz) {
                    // After the sideways step the row spans z to z + 2, of which only z + 2 is
                    // untested.
                    if (test(x, z + 2)) return;
                    z += 1;
                } else if (z > bz) {
                    if (test(x, z - 2)) return;
                    z -= 1;
                }
            }
        }
    } else {
        while (z != bz) {
            z += bz > z ? 1 : -1;
            if (test(x, z) || test(x + 1, z) || test(x - 1, z)) return;
            e += dx * 512 / dz;
            if (e > 511) {
                e -= 512;
                if (x < bx) {
                    if (test(x + 2, z)) return;
                    x += 1;
                } else if (x > bx) {
                    if (test(x - 2, z)) return;
                    x -= 1;
                }
            }
        }
    }
}

// Returns 4, one above the highest level, when no level limit applies. Setting 1 gives the
// player's level, 2 hides single roofs and returns 4, and 3 decides from the camera.
int32_t SceneStep::RoofLevel(SceneStepState& state, SceneClient& client) {
    const int32_t v = client.Setting("RemoveRoof");
    SceneWorld* world = client.ActiveWorld();
    SceneLocalPlayer player;
    const bool hasPlayer = client.LocalPlayer(player);
    // Set ahead of the walk, which reads it back, and before the early returns, so that it is also
    // switched off under other settings or without a player.
    if (world) world->SetRoofHiding(v == 2);
    if (hasPlayer) state.focusLevel = player.level;
    if (!hasPlayer) return 4;
    const int32_t level = player.level;
    if (v == 1) return level;
    if (world == nullptr) return 4;
    SceneCamera& camera = client.Camera();
    if (v == 2) {
        // A forced level other than -1 replaces the walk with one fixed tile.
        if (state.forcedRoofLevel != -1)
            world->UpdateRoofHiding(client.FrameCounter(), state.forcedRoofLevel, state.forcedRoofX,
                                    state.forcedRoofZ);
        else
            HideRoofsAlongView(state, client, *world, player);
        return 4;
    }
    if (v != 3) return 4;
    if (camera.FreeFly()) {
        const Vec3d eye = camera.EyePoint();
        return HasBit(world->TileFlags(level, TileOf(eye.x), TileOf(eye.z)), 4) ? level : 4;
    }
    if (state.roofTest) return 4;
    const Vec3f look = camera.LookAtPoint();
    if (HasBit(world->TileFlags(level, TileOf(look.x), TileOf(look.z)), 4)) return level;
    const Vec3d eyeD = camera.EyePoint();
    const Vec3f eye{static_cast<float>(eyeD.x), static_cast<float>(eyeD.y), static_cast<float>(eyeD.z)};
    const int32_t flags = world->TileFlags(level, TileOf(eye.x), TileOf(eye.z));
    // From here the look-at tile lacks bit 4, so the eye's tile decides. Having no flags is
    // handled first, because -1 would pass both bit tests below.
    if (flags == -1) return 3;
    if (flags & 2) return world->GroundHeight(3, eye.x, eye.z) > eye.y ? level : 3;
    // The angle between the view direction and straight down the negative y axis, against about
    // 22.5 degrees. A forward y of -1 gives 0 and level 3; -0.5 gives 60 degrees and the player's
    // level.
    if (flags & 4) return std::acos(-camera.Forward().y) > 0.3926990926 ? level : 3;
    return 3;
}

float SceneClient::ShadowReach(const Matrix4& view) {
    return SceneViewDraw::ShadowReach(*this, view);
}

void SceneStep::Render(SceneStepState& state, SceneClient& client, const SceneRect& rect) {
    // 1. Frame values.
    const FrameClock& clock = FrameClock::Instance();
    const float frameDelta = static_cast<float>(clock.frameDelta);
    const uint32_t tick = client.TickCounter();
    const uint32_t frame = client.FrameCounter();
    SceneWorld* world = client.ActiveWorld();
    SceneCamera& camera = client.Camera();
    int32_t viewWidth = 0, viewHeight = 0;
    SceneViewDraw::ViewSize(client, viewWidth, viewHeight);

    // 2. The camera.
    if (!camera.FreeFly()) camera.Advance(frameDelta, viewHeight, viewWidth);

    // 4. Controller events become camera triggers.
    {
        std::vector<int32_t> position, lookAt;
        if (camera.CollectEvents(position, lookAt)) {
            // The two lists are interleaved by index and the longer one runs on alone: positions
            // 1, 2, 3 and look-at 7 fire as 1, 7, 2, 3.
            const size_t n = std::max(position.size(), lookAt.size());
            for (size_t i = 0; i < n; ++i) {
                if (i < position.size()) client.RunCameraTrigger(position[i]);
                if (i < lookAt.size()) client.RunCameraTrigger(lookAt[i]);
            }
        }
    }

    // 8. World-scene upkeep.
    if (world) {
        // Frame counter in the low 32 bits, tick counter in the high 32.
        world->UpdateTree(uint64_t{frame} | uint64_t{tick} << 32, clock.currentMs);
        world->RunEnvironmentCaptures();
    }

    // 10. Entity display updates, before anything is drawn: the crowding
    // below ranks each tile's entities by what they give.
    client.ForEachCrowdingEntity([&](CrowdingEntity& e) { e.SetCrowdingPriority(e.UpdateDisplay(tick)); });

    // 13. Tile crowding.
    SceneLocalPlayer player;
    const bool hasPlayer = client.LocalPlayer(player);
    if (hasPlayer) CrowdTiles(state, client, player);

    // 16. Nothing is drawn while the camera is not ready.
    if (!camera.IsReady() && !camera.FreeFly()) return;
    client.PublishActiveCamera();

    // 17. Focus and teleport.
    Vec3f focus = state.focus;
    // The camera's focus is used only when all three parts are unset; one set coordinate keeps the
    // state's focus.
    if (focus.x == SceneStepState::kUnset && focus.y == SceneStepState::kUnset &&
        focus.z == SceneStepState::kUnset) {
        const Vec3d f = camera.FocusPoint();
        focus = {static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.z)};
    }
    bool teleport = false;
    if (world) {
        const float dx = focus.x - state.previousFocus.x, dy = focus.y - state.previousFocus.y,
                    dz = focus.z - state.previousFocus.z;
        // 4294967296 is 65536 squared, so a jump of more than 128 tiles counts. Frames that
        // returned early did not store their focus, so the jump is measured from the last frame
        // that got this far.
        teleport = dx * dx + dy * dy + dz * dz > 4294967296.0f && world->LoadState() == 3;
    }
    state.previousFocus = focus;

    // 18. The near plane of a close camera.
    const bool close = IsCloseCamera(camera);
    // Only the exact values 460 and 204 are exchanged, so any other near plane is kept. This has
    // to precede the camera record, which reads the plane.
    if (close && camera.NearPlane() == 460.0)
        camera.SetNearPlane(204.0);
    else if (!close && camera.NearPlane() == 204.0)
        camera.SetNearPlane(460.0);

    // 19. Roof level and the ground settings.
    state.roofLevel = RoofLevel(state, client);
    if (world) {
        world->SetPlayerLevel(hasPlayer ? player.level : -1);
        world->SetNoGroundDecoration(client.Setting("GroundDecor") == 0);
        const bool blending = client.Setting("GroundBlending") == 1;
        if (blending != world->GroundBlending()) world->ChangeGroundBlending(blending);
    }

    // 20. The camera record.
    const Vec3d eye = camera.EyePoint();
    const float nearPlane = static_cast<float>(camera.NearPlane());
    const float farPlane = static_cast<float>(camera.FarPlane());
    const Matrix4 view = camera.ViewMatrix();
    // The projection reaches as far as the shadows do, so that nothing
    // casting onto the view is clipped; the environment keeps the raw far.
    const float projectionFar = std::max(farPlane, client.ShadowReach(view));
    Matrix4 projection = Matrix4::Zero;
    if (camera.ProjectionType() == 0)
        projection = Perspective(static_cast<float>(camera.FieldOfView()),
                                 static_cast<float>(camera.Aspect()), nearPlane, projectionFar);
    ViewProjection::Set(state.cameraRecord, view, projection);
    state.cameraRecord.eye = {static_cast<float>(eye.x), static_cast<float>(eye.y),
                              static_cast<float>(eye.z)};

    // 21. Camera-distance factor.
    float factor = 1.0f;
    // Without a player the factor stays 1.
    if (hasPlayer) {
        const float dx = state.cameraRecord.eye.x - player.position.x;
        const float dy = state.cameraRecord.eye.y - player.position.y;
        const float dz = state.cameraRecord.eye.z - player.position.z;
        factor = CameraDistanceFactor(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    state.cameraDistanceFactor = factor;
    if (world) world->SetCameraDistanceFactor(factor);

    // 22. The client's own hook before the views.
    client.PerViewHook();

    // 23. The world update and its hysteresis.
    int32_t load = 0;
    // If the update is held back, load stays 0, and the client still decides from it whether the
    // world is ready.
    if (world && SceneViewDraw::UpdateGateOpen(client)) load = world->Update(frame, tick, focus);
    state.worldNotReady = client.UpdateWorldLoading(load, teleport);

    // 24. Drawing.
    if (!state.worldNotReady) {
        if (world == nullptr) {
            SceneViewDraw::ClearForward(client);
        } else {
            world->RenderEnvironmentCapture(frame);
            world->RenderPanoramaCapture(frame, state.cameraRecord, nearPlane, farPlane);
        }
        if (world && world->HasRenderer() && world->HasCurrentSquare()) {
            world->SetInView(true, state.roofLevel, state.focusLevel);
            world->UpdateEnvironment(focus, nearPlane, farPlane);
            // Asked after UpdateEnvironment, so it reflects this frame's focus. Only a view that
            // was really drawn moves the capture position and viewsDrawn.
            if (world->HasEnvironment()) {
                world->ClearHeldReferences();
                SceneViewDraw::DrawMainView(client, *world, state.cameraRecord, frame);
                world->SetLastCapturePosition(focus);
                world->NotifyViewRendered(frame);
                world->SetRenderedThisFrame(true);
                ++state.viewsDrawn;
            }
        }
    } else if (world) {
        // The world is told it is out of view, and its held references are dropped here too, since
        // the drawing path that otherwise clears them is skipped.
        world->SetInView(false, state.roofLevel, state.focusLevel);
        world->ClearHeldReferences();
    }

    // 25. Post-processing into the rectangle.
    SceneViewDraw::PostProcess(client, rect);

    // 26. The region-load report, once per region load.
    if (state.regionLoadReport && !state.worldNotReady) {
        // Waits for the first frame with the world ready, so the time sent covers the whole load;
        // clearing the request afterwards keeps it to one report.
        client.ResetLoadCounters();
        client.SendRegionLoadReport(static_cast<uint32_t>(clock.currentMs - state.regionLoadStartMs));
        state.regionLoadReport = false;
    }
}

}  // namespace kel

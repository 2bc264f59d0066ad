// The environment cube maps of a world scene: each frame's environment
// update before the scene's main view is drawn, with the global environment
// cube map it keeps current (the requested cube texture and the cross-fade
// of the `GLOBAL_ENVIRONMENTMAPPING` handler). It also keeps the capture
// request lists and tasks the scene clears and waits for.
// Not built yet: the capture itself, the zone records and their
// transitions; the record in force is taken to name no environment texture.
#pragma once

#include <cstdint>
#include <future>
#include <vector>

#include "core/memory/shared_ref.h"

namespace kel {

class Renderer;
class Texture;
class WorldScene;

class EnvironmentCubeMaps {
public:
    EnvironmentCubeMaps(Renderer* renderer, WorldScene* scene) : renderer(renderer), scene(scene) {}
    // Waits for every outstanding capture task before the scene goes.
    ~EnvironmentCubeMaps();

    void ClearRequests() {
        requests.clear();
        weakRequests.clear();
        jobs.clear();
        jobList.clear();
    }
    // Would pick the square's lighting and start its transition; counted only.
    void SelectLighting(int32_t squareX, int32_t squareZ) {
        (void)squareX;
        (void)squareZ;
        ++selections;
    }

    // The frame's environment update at the viewer's (x, z), with the
    // scene's background colour as the cube target's clear colour. Main
    // thread; the renderer's context is current.
    void Update(float x, float z, float nearPlane, float fogLimit, const float background[4]);
    // The cube texture of `id` from the renderer's texture cache into
    // `handle`: false (the handle untouched) for -1, else whether it holds
    // a texture now (false while it loads).
    bool RequestTexture(SharedRef<Texture>& handle, int32_t id);

    Renderer* renderer;
    WorldScene* scene;
    std::vector<int32_t> requests;
    int32_t count = 0;
    std::vector<int32_t> weakRequests;
    std::vector<int32_t> jobs;
    std::vector<std::future<void>> captureTasks;
    std::vector<int32_t> jobList;
    int32_t selections = 0;
    // The environment texture the cube map asked for last, and its id.
    SharedRef<Texture> requestedTexture;
    int32_t requestedId = -1;
    // The id of the record in force (-1: none); the default id when set.
    int32_t recordTextureId = -1;
    const int32_t* defaultTextureId = nullptr;
    SharedRef<Texture> defaultTexture;
};

}  // namespace kel

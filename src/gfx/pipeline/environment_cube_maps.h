// Not built yet: the environment cube maps of a scene. It keeps the request
// lists and capture tasks the scene clears and waits for; it captures nothing
// and selects no lighting.
#pragma once

#include <cstdint>
#include <future>
#include <vector>

namespace kel {

class Renderer;
class WorldScene;

class EnvironmentCubeMaps {
public:
    EnvironmentCubeMaps(Renderer* renderer, WorldScene* scene) : renderer(renderer), scene(scene) {}
    // Waits for every outstanding capture task before the scene goes.
    ~EnvironmentCubeMaps() {
        for (std::future<void>& task : captureTasks)
            if (task.valid()) task.wait();
    }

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

    Renderer* renderer;
    WorldScene* scene;
    std::vector<int32_t> requests;
    int32_t count = 0;
    std::vector<int32_t> weakRequests;
    std::vector<int32_t> jobs;
    std::vector<std::future<void>> captureTasks;
    std::vector<int32_t> jobList;
    int32_t selections = 0;
};

}  // namespace kel

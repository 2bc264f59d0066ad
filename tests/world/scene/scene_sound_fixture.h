// A running audio system on SDL's dummy driver, with sounds that never
// arrive, and one scene node at (1000, 0, 2000) for the entity under test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "core/threads/thread_registry.h"
#include "scene_draw/scene_node.h"

namespace kel::test {

class SceneSoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        std::array<VolumeSource, 5> volumes;
        for (auto& v : volumes) v = [] { return 0.5f; };
        audio = std::make_unique<AudioSystem>(&files, &threads, volumes, AudioSystem::MusicFinished());
        ASSERT_TRUE(audio->Running());
        node = SceneNode::Create(*SceneNode::nodePool, 0);
        node->localPosition[0] = 1000.0f;
        node->localPosition[2] = 2000.0f;
        SceneNode::MarkSubtreeDirty(node);
    }
    void TearDown() override {
        audio.reset();
        threads.StopAllWorkers();
        node->Destroy();
    }

    ThreadRegistry threads;
    audiotest::NeverArrivingSounds files;
    std::unique_ptr<AudioSystem> audio;
    SceneNode* node = nullptr;
};

}  // namespace kel::test

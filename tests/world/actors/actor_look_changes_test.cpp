// What a change of an actor's look does beside the look itself: an NPC's
// head icons filled from its type, its ambient sounds ended with its type,
// and a player's appearance naming the local player, plain display modes
// and ambient sounds ended before new ones are chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_test_support.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/bit_writer.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/update/npc_update_blocks.h"
#include "world/actors/update/player_appearance.h"
#include "world/actors/update/update_code_tables.h"

namespace kel {
namespace {

// An ambient sound (type 13) and a frame sound (type 9) playing at the actor.
void PlayBothKinds(ActorSceneEntity& entity) {
    for (int32_t type : {kActorAmbientSoundType, 9}) {
        SoundPlayRequest r;
        r.soundId = type;
        r.kind = 0;
        r.range = 4096;
        const float* at = entity.node->GetWorldPosition();
        r.position = Vec3f{at[0], 0.0f, at[2]};
        r.type = type;
        r.level = 0;
        ASSERT_TRUE(entity.PlaySound(r)) << type;
    }
}

class NpcLook : public ::testing::Test {
protected:
    void SetUp() override {
        type.iconIds = {100, 101, 102};
        type.iconIndices = {0, 1, 2};
        services.npcType = [this](int32_t id) { return id == 9 || id == 10 ? &type : nullptr; };
    }
    NpcTypeView type;
    ActorServices services;
};

TEST_F(NpcLook, HeadIconsLeftEmptyShowTheTypesIcons) {
    // 0x20000 needs 0x2 and 0x200: mask bytes 0x02, 0x02, 0x02. The head
    // icons' flags byte is read with the table's code: sent as the byte
    // that decodes to 0x01 (slot 0 only); sprite 5 as a big smart, frame
    // byte 0x03 (frame 2).
    const uint8_t code = npc_codes::kHeadIcons[0];
    ASSERT_EQ(code, 2) << "the bytes below are for code 2 (0 - b)";
    ByteBuffer b = test::BufferOf({0x02, 0x02, 0x02, 0xFF, 0x00, 0x05, 0x03});
    const NpcUpdateBlock block = ReadNpcUpdateBlock(b, 9, &services);
    NpcEntity npc(&services, 3);
    npc.typeId = 9;
    ApplyNpcUpdateBlock(npc, block, 0, 0, 0, 0);
    ASSERT_TRUE(npc.iconOverride.has_value());
    EXPECT_EQ(npc.HeadIconSprites(), (std::vector<int32_t>{5, 101, 102, -1, -1, -1, -1, -1}));
    EXPECT_EQ(npc.iconOverride->frames[0], 2);
    EXPECT_EQ(npc.iconOverride->frames[1], 1) << "the type's frame for slot 1";
    EXPECT_EQ(npc.iconOverride->frames[3], -1);
}

TEST_F(NpcLook, ATypeChangeEndsTheAmbientSoundsOnly) {
    audiotest::DummyAudio sound;
    ASSERT_TRUE(sound.audio->Running());
    sound.audio->SetListener(3000.0f, 5000.0f, 0);
    NpcEntity npc(&services, 3);
    npc.typeId = 9;
    npc.SetPosition(3000, 0, 5000);
    npc.display = MakeShared<ActorSceneEntity>(npc, SharedRef<WorldScene>());
    ASSERT_NO_FATAL_FAILURE(PlayBothKinds(*npc.display));
    SoundVoice* ambient = npc.display->FindSoundById(kActorAmbientSoundType);
    ASSERT_NE(ambient, nullptr);
    // Type change (0x10, no codes): type 10 as a big smart.
    ByteBuffer b = test::BufferOf({0x10, 0x00, 0x0A});
    const NpcUpdateBlock block = ReadNpcUpdateBlock(b, 9, &services);
    ApplyNpcUpdateBlock(npc, block, 0, 0, 0, 0);
    EXPECT_EQ(npc.typeId, 10);
    EXPECT_EQ(npc.display->FindSoundById(kActorAmbientSoundType), nullptr);
    EXPECT_EQ(ambient->state, SoundVoice::kStopRequested);
    EXPECT_NE(npc.display->FindSoundById(9), nullptr) << "a frame sound plays on";
    npc.display->ReleaseSounds();
    npc.display = SharedRef<ActorSceneEntity>();
}

// An appearance block with no slots sent: flags 0, the display mode, the
// empty mask, twenty colour bytes, no animation set, the name, level 3 and
// its two bytes, then the ambient sounds.
std::vector<uint8_t> AppearanceBlock(int8_t displayMode, const std::string& name, bool ambient) {
    std::vector<uint8_t> b = {0x00, static_cast<uint8_t>(displayMode), 0x00, 0x00};
    b.insert(b.end(), 20, 0);
    b.insert(b.end(), {0xFF, 0xFF});
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {0x00, 3, 3, 0xFF});
    if (ambient)
        b.insert(b.end(), {0x05, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80});
    else
        b.push_back(0x00);
    return b;
}

struct AppearanceCase : ::testing::Test {
    AppearanceCase() {
        kit.slotKinds = {1};
        services.kitConfig = &kit;
        services.localPlayerIndex = [this] { return localIndex; };
        services.localPlayerNamed = [this](const std::string& name) { named.push_back(name); };
        services.plainDisplayModes = [this] { return plain; };
    }
    void Apply(PlayerEntity& p, const std::vector<uint8_t>& block) {
        PlayerAppearance look(block, false, 0);
        look.Decode(&services);
        look.ApplyTo(p, &services);
    }
    PlayerKitConfig kit;
    ActorServices services;
    int32_t localIndex = 4;
    bool plain = false;
    std::vector<std::string> named;
};

TEST_F(AppearanceCase, TheLocalPlayersNameIsHandedOnAndNoOneElses) {
    PlayerEntity local(&services, 4, 0), other(&services, 5, 0);
    Apply(other, AppearanceBlock(0, "Bo", false));
    EXPECT_TRUE(named.empty());
    Apply(local, AppearanceBlock(0, "Ann", false));
    EXPECT_EQ(named, (std::vector<std::string>{"Ann"}));
    EXPECT_EQ(local.playerName, "Ann");
}

TEST_F(AppearanceCase, DisplayModesArePlainOnlyWhenTheClientSaysSo) {
    struct Case {
        bool plain;
        int8_t sent;
        int32_t shown;
    } cases[] = {{false, 1, 1}, {false, -2, -2}, {true, 1, 0}, {true, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plain " << c.plain << ", sent " << int{c.sent});
        plain = c.plain;
        PlayerEntity p(&services, 5, 0);
        Apply(p, AppearanceBlock(c.sent, "Bo", false));
        EXPECT_EQ(p.displayMode, c.shown);
        EXPECT_EQ(p.IsHidden(), c.shown == 1);
    }
}

TEST_F(AppearanceCase, ANewAppearanceEndsTheAmbientSoundsItReplaces) {
    audiotest::DummyAudio sound;
    ASSERT_TRUE(sound.audio->Running());
    sound.audio->SetListener(3000.0f, 5000.0f, 0);
    PlayerEntity p(&services, 5, 0);
    p.SetPosition(3000, 0, 5000);
    p.display = MakeShared<ActorSceneEntity>(p, SharedRef<WorldScene>());
    Apply(p, AppearanceBlock(0, "Bo", true));
    EXPECT_TRUE(p.ambientSoundOn);
    EXPECT_EQ(p.ambientSounds[0], 7);
    ASSERT_NO_FATAL_FAILURE(PlayBothKinds(*p.display));
    SoundVoice* ambient = p.display->FindSoundById(kActorAmbientSoundType);
    Apply(p, AppearanceBlock(0, "Bo", false));
    EXPECT_FALSE(p.ambientSoundOn);
    EXPECT_EQ(p.display->FindSoundById(kActorAmbientSoundType), nullptr);
    EXPECT_EQ(ambient->state, SoundVoice::kStopRequested);
    EXPECT_NE(p.display->FindSoundById(9), nullptr);
    p.display->ReleaseSounds();
    p.display = SharedRef<ActorSceneEntity>();
}

}  // namespace
}  // namespace kel

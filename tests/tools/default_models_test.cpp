// The default set's models and animations against the definitions that name
// them: every model, frame set, skeletal animation and frame base named is
// there, the models' bones are the humanoid base's labels, and the builder's
// seed folders hold the files as the set serves them.
#include <gtest/gtest.h>
#include <json/json.h>
#include "build_paths.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "gamedata/animation_encoders.h"
#include "gamedata/game_data_source.h"
#include "gamedata/model_encoder.h"
#include "peer_test_util.h"

namespace kel::gamedata {
namespace {

using kx9peer::Bytes;
using kx9peer::testing::ReadBytes;
using kx9peer::testing::RunShell;
using kx9peer::testing::TempDir;

// Reads an archive's JSON as it is written, not as it is built, so tests can compare the names
// used in definitions with what the builder made. A failed parse is recorded as a test failure,
// but the value is still returned.
Json::Value Source(int archive) {
    std::ifstream in(std::filesystem::path(kel::gamedata::kDefaultDataDir) /
                     (std::to_string(archive) + ".json"));
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(reader, in, &root, &errors)) << errors;
    return root;
}

// Every file of every group of an archive's source.
template <typename Visit>
void EachFile(const Json::Value& archive, Visit visit) {
    // A group either lists its files or is itself the one file. In the second case the visitor
    // gets the group object, so f["id"] is then the group's id.
    for (const auto& g : archive["groups"]) {
        if (g.isMember("files"))
            for (const auto& f : g["files"]) visit(g["id"].asUInt(), f);
        else
            visit(g["id"].asUInt(), g);
    }
}

// Indexes the built archives by archive and group id. The maps hold pointers into data, so a
// copy's maps would still point into the set it was copied from. Archives from 64 up are left out,
// and Has does not check its archive number against that bound.
struct DefaultSet {
    std::map<uint32_t, const kx9peer::SourceGroup*> groups[64];
    std::vector<kx9peer::SourceArchive> data = DefaultGameData();
    DefaultSet() {
        for (const auto& a : data)
            if (a.id < 64)
                for (const auto& g : a.groups) groups[a.id][g.id] = &g;
    }
    bool Has(uint32_t archive, uint32_t group) const { return groups[archive].count(group) != 0; }
};

// Collects pairs of a readable owner and a model id from items, NPCs, scenery, spot effects and
// body kits. Ids are passed on unfiltered, -1 included; the caller decides which to skip.
std::vector<std::pair<std::string, int64_t>> NamedModels() {
    std::vector<std::pair<std::string, int64_t>> named;
    EachFile(Source(19), [&](uint32_t, const Json::Value& f) {
        // The key is tested first because a missing value would read as 0 and be taken for a
        // reference to model 0.
        if (f["item"].isMember("modelId"))
            named.push_back({"item " + f["item"].get("name", "").asString(), f["item"]["modelId"].asInt64()});
    });
    EachFile(Source(18), [&](uint32_t, const Json::Value& f) {
        for (const char* key : {"models", "headModels"})
            for (const auto& id : f["npc"][key])
                named.push_back({"NPC " + f["npc"].get("name", "").asString(), id.asInt64()});
    });
    EachFile(Source(16), [&](uint32_t, const Json::Value& f) {
        for (const auto& shape : f["scenery"]["shapes"])
            for (const auto& id : shape["models"])
                named.push_back({"scenery " + f["scenery"].get("name", "").asString(), id.asInt64()});
    });
    EachFile(Source(21), [&](uint32_t, const Json::Value& f) {
        if (f["definition"].isMember("model"))
            named.push_back({"spot effect " + f["id"].asString(), f["definition"]["model"].asInt64()});
    });
    EachFile(Source(2), [&](uint32_t group, const Json::Value& f) {
        // Archive 2 holds several kinds of definition, and the body kits are those in group 3.
        if (group != 3) return;
        const Json::Value& kit = f["definition"];
        // The test below skips one kit by comparing this label's text, so the wording here and
        // there must change together.
        for (const auto& id : kit["models"])
            named.push_back({"body kit " + f["id"].asString(), id.asInt64()});
        for (const char* key : {"headModel0", "headModel1", "headModel2", "headModel3", "headModel4"})
            if (kit.isMember(key)) named.push_back({"body kit " + f["id"].asString(), kit[key].asInt64()});
    });
    return named;
}

TEST(DefaultModelsTest, EveryModelADefinitionNamesIsInTheModelArchive) {
    const DefaultSet set;
    const auto named = NamedModels();
    // Guards against an empty pass: if the sources failed to load or their keys were renamed, the
    // loop would have nothing to check.
    ASSERT_GT(named.size(), 20u);
    for (const auto& [who, id] : named) {
        // Body kit 0 is the record-format sample whose ids name nothing built.
        if (id == -1 || who == "body kit 0") continue;
        // A negative id other than -1 turns into a very large group number here and so fails as
        // missing.
        EXPECT_TRUE(set.Has(kModelArchive, static_cast<uint32_t>(id))) << who << " names model " << id;
    }
}

TEST(DefaultModelsTest, SequencesFindTheirFramesAndCurves) {
    const DefaultSet set;
    int checked = 0;
    EachFile(Source(20), [&](uint32_t, const Json::Value& f) {
        const Json::Value& seq = f["definition"];
        if (f["id"].asInt() < 3) return;  // the record-format samples
        ++checked;
        for (const auto& frame : seq["frames"]) {
            // A frame reference packs two ids: the frame set in the upper 16 bits and the file
            // within it in the lower 16. 65538 is set 1, frame 2.
            const uint32_t ref = frame[1].asUInt();
            // Inside the lambda an ASSERT leaves just this sequence, which is enough to keep the
            // at() below from throwing on a missing set; the other sequences are still checked.
            ASSERT_TRUE(set.Has(kFrameSetArchive, ref >> 16))
                << "sequence " << f["id"] << " frame set " << (ref >> 16);
            EXPECT_TRUE(set.groups[kFrameSetArchive].at(ref >> 16)->files.count(ref & 0xFFFF))
                << "sequence " << f["id"] << " frame " << (ref & 0xFFFF);
        }
        // A sequence without frames must be driven by a skeletal animation. A missing key reads as
        // 0 and is looked up as animation 0.
        if (seq["frames"].empty()) {
            EXPECT_TRUE(set.Has(kSkeletalArchive, seq["skeletalAnimation"].asUInt()))
                << "sequence " << f["id"];
        }
    });
    // The exact count shows that the filter on ids did not skip everything. It has to be raised
    // when a default sequence is added.
    EXPECT_EQ(checked, 8) << "the idle, the walk, the sword swing, the sign's turn and spin, the wave, the "
                             "beacon's pulse and the sparkle's turn";
}

// Big-endian, and read through at(), so a file that is too short throws and fails the test where
// plain indexing would read past its end.
uint16_t U16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

TEST(DefaultModelsTest, FramesAndCurvesStandOnBasesThatAreThere) {
    const DefaultSet set;
    ASSERT_FALSE(set.groups[kFrameSetArchive].empty());
    for (const auto& [group, g] : set.groups[kFrameSetArchive]) {
        for (const auto& [file, bytes] : g->files) {
            // Byte 0 is the version and the base id follows it. Bytes 3 and 4 count the flag
            // bytes, which must equal the transform count that opens the base file.
            const uint16_t base = U16At(bytes, 1);
            ASSERT_TRUE(set.Has(kFrameBaseArchive, base)) << "frame " << group << "/" << file;
            EXPECT_EQ(U16At(bytes, 3), U16At(set.groups[kFrameBaseArchive].at(base)->files.at(0), 0))
                << "a frame has one flag byte per transform of its base";
        }
    }
    for (const auto& [id, g] : set.groups[kSkeletalArchive])
        EXPECT_TRUE(set.Has(kFrameBaseArchive, U16At(g->files.at(0), 1))) << "skeletal animation " << id;
}

TEST(DefaultModelsTest, AnimatedModelsUseTheHumanoidBasesLabels) {
    const AnimationFiles anims = ReadAnimationFiles(kel::gamedata::kDefaultDataDir);
    std::set<uint16_t> labels;
    // Base 1 is the humanoid one. The labels of all its transforms are merged, as a vertex may
    // follow any of them.
    for (const auto& t : anims.baseSources.at(1).transforms) labels.insert(t.labels.begin(), t.labels.end());
    int animated = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(kel::gamedata::kDefaultDataDir) / "models")) {
        std::ifstream in(entry.path());
        const ModelSource m = ReadModelSource(std::string(std::istreambuf_iterator<char>(in), {}));
        for (const auto& mesh : m.meshes) {
            // Meshes without vertex labels do not move with the base and have nothing to compare.
            // The count below is therefore of labelled meshes, not of model files.
            if (!(mesh.flags & kMeshVertexLabels)) continue;
            ++animated;
            // kNoLabel is allowed for single vertices of a labelled mesh; another label missing
            // from the base would leave its vertex still while the rest moves.
            for (const auto& v : mesh.vertices)
                EXPECT_TRUE(v.label == kNoLabel || labels.count(v.label))
                    << entry.path() << ": label " << v.label;
        }
        size_t faces = 0;
        for (const auto& mesh : m.meshes) faces += mesh.faces.size();
        EXPECT_LE(faces, 100u) << entry.path() << ": the default models stay small";
    }
    EXPECT_GE(animated, 11) << "the guard's four and the player kits' seven";
}

TEST(DefaultModelsTest, SeedFoldersHoldTheServedFiles) {
    TempDir dir;
    const std::string tools = kel::test_paths::kToolsDir;
    // Runs the real tool on the same data directory that DefaultGameData builds from, so both
    // sides must give equal bytes. Both kinds of seeds go under one folder.
    ASSERT_EQ(RunShell(tools + "/myr-build-gamedata --in " + std::string(kel::gamedata::kDefaultDataDir) +
                       " --model-seeds " + (dir / "seeds") + " --animation-seeds " + (dir / "seeds")),
              0);
    const DefaultSet set;
    for (const auto& [id, g] : set.groups[kModelArchive])
        EXPECT_EQ(ReadBytes(dir / ("seeds/model_file/" + std::to_string(id))), g->files.at(0))
            << "model " << id;
    const Bytes base = set.groups[kFrameBaseArchive].at(1)->files.at(0);
    // The base seed is the served file behind a leading 0 byte, while frame seeds start with 1.
    Bytes want{0};
    want.insert(want.end(), base.begin(), base.end());
    EXPECT_EQ(ReadBytes(dir / "seeds/animation_data/base_1"), want);
    const Bytes skeletal = ReadBytes(dir / "seeds/frame_sets/skeletal_1");
    const Bytes& served = set.groups[kSkeletalArchive].at(1)->files.at(0);
    // The skeletal seed is a 0 byte, four bytes not looked at here, the whole base and then the
    // animation. The ASSERT on the size keeps the iterator ranges below inside the buffer.
    ASSERT_EQ(skeletal.size(), 1 + 4 + base.size() + served.size());
    EXPECT_EQ(skeletal[0], 0);
    EXPECT_EQ(Bytes(skeletal.begin() + 5, skeletal.begin() + 5 + static_cast<long>(base.size())), base);
    EXPECT_EQ(Bytes(skeletal.end() - static_cast<long>(served.size()), skeletal.end()), served);
    const Bytes frame = ReadBytes(dir / "seeds/frame_sets/frame_1_2");
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0], 1);
    // The frame seed is written to both folders and must be the same in each.
    EXPECT_EQ(ReadBytes(dir / "seeds/animation_data/frame_1_2"), frame);
    EXPECT_FALSE(ReadBytes(dir / "seeds/animation_data/curve_1_0").empty());
}

}  // namespace
}  // namespace kel::gamedata

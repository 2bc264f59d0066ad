// The sequence list's frame sets and skeletal animations, loaded from a
// cache stand-in through the model library's codec: sparse groups, shared
// bases, the 5 ms retry, curves dropped or read past, and damaged files that
// fail their one animation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <set>
#include <tuple>

#include "cache/client/archive_index.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_source.h"
#include "defs/types/anim/sequence_animation_sources.h"
#include "kx9/index_writer.h"
#include "model/anim/animation_data_codec.h"
#include "model/anim/animation_frame.h"
#include "model/anim/curve_animation.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::Bytes;

class FileSource final : public DefinitionSource {
public:
    void SetFile(uint32_t archive, uint32_t group, uint32_t file, const Bytes& bytes) {
        files[{archive, group, file}] = bytes.b;
    }
    // Archive 48's index from the files given so far.
    void IndexFrames() {
        std::map<uint32_t, std::vector<uint32_t>> groups;
        for (const auto& [key, bytes] : files)
            if (std::get<0>(key) == 48) groups[std::get<1>(key)].push_back(std::get<2>(key));
        std::vector<kx9peer::IndexGroup> list;
        for (const auto& [id, ids] : groups) {
            kx9peer::IndexGroup g;
            g.id = id;
            g.version = 1;
            g.fileIds = ids;
            list.push_back(g);
        }
        const kx9peer::Bytes encoded = kx9peer::EncodeArchiveIndex(1, 0, list);
        ByteBuffer buffer(encoded.size());
        buffer.WriteBytes(encoded.data(), encoded.size());
        buffer.SetPosition(0);
        ArchiveIndex::Clear(index);
        ArchiveIndex::DecodeWithHeader(index, buffer);
        indexed = true;
    }

    bool HasMasterIndex() const override { return true; }
    uint32_t ArchiveCount() const override { return 60; }
    LoadStatus IndexStatus(uint32_t archive) override {
        return archive == 48 && indexed ? LoadStatus::kReady : LoadStatus::kNotYet;
    }
    const ArchiveIndex& Index(uint32_t) const override { return index; }
    bool PollArchiveOpen(uint32_t) override { return true; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                           uint8_t) override {
        ++requests;
        auto it = files.find({archive, group, file});
        if (it == files.end()) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(it->second.size());
        if (!it->second.empty()) out->WriteBytes(it->second.data(), it->second.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t) override {
        ++requests;
        for (const auto& [key, bytes] : files)
            if (std::get<0>(key) == archive && std::get<1>(key) == group) return LoadStatus::kReady;
        return LoadStatus::kNotYet;
    }
    void ForgetGroup(uint32_t, uint32_t) override {}
    const ArchiveDescriptor* Descriptor(uint32_t) const override { return nullptr; }
    std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t) override { return nullptr; }

    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> files;
    ArchiveIndex index;
    bool indexed = false;
    int requests = 0;
};

// The logger's lines while it lives.
class LogLines {
public:
    LogLines() : file_(std::tmpfile()) { Logger::Instance().SetOutput(file_); }
    ~LogLines() {
        Logger::Instance().SetOutput(stderr);
        std::fclose(file_);
    }
    std::vector<std::string> Lines() {
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> out;
        char line[4096];
        while (std::fgets(line, sizeof line, file_)) out.emplace_back(line);
        return out;
    }

private:
    std::FILE* file_;
};

uint64_t gNow = 100;
uint64_t TestClock() { return gNow; }

struct Fixture {
    Fixture() : skeletal(256, false), frameSets(256, false), sources(&source, skeletal, frameSets) {
        sources.codec = &AnimationDataCodec::Instance();
        sources.clock = &TestClock;
        gNow = 100;
    }
    FileSource source;
    SideCache skeletal;
    SideCache frameSets;
    SequenceAnimationSources sources;
};

// A base of two transforms (Origin, Translate), each moving label 0, with one
// bone in one set.
Bytes BaseFile() {
    Bytes f;
    f.u16(2).u8({0, 1}).u8({0, 0, 0, 0, 0, 0}).u8({1, 1}).u8({0}).u8({0});
    f.u16(1).u8({1}).u16(0xffff);
    for (float v : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}) f.f32(static_cast<float>(v));
    f.u16(1).u16(0);
    return f;
}

Bytes FrameFile(int x) { return Bytes().u8({0}).u16(9).u16(2).u8({0, 1}).u8({x}); }

TEST(SequenceAnimationSources, FrameSetOfASparseGroupSharesItsBase) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    for (uint32_t file : {0u, 1u, 5u}) t.source.SetFile(48, 3, file, FrameFile(0x40 + static_cast<int>(file)));
    EXPECT_FALSE(t.sources.GetFrameSet(3)) << "the index is not held yet";
    t.source.IndexFrames();
    gNow += 2;
    EXPECT_FALSE(t.sources.GetFrameSet(3)) << "within 5 ms of the last attempt";
    gNow += 10;
    SharedRef<FrameSet> set = t.sources.GetFrameSet(3);
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->complete);
    ASSERT_EQ(set->keyframes.size(), 6u);
    for (size_t i : {2u, 3u, 4u}) EXPECT_FALSE(set->keyframes[i]) << i;
    const auto& f5 = static_cast<const AnimationFrame&>(*set->keyframes[5]);
    const auto& f0 = static_cast<const AnimationFrame&>(*set->keyframes[0]);
    ASSERT_TRUE(f5.decoded);
    EXPECT_FLOAT_EQ(f5.entries[0].value.x, 5);
    EXPECT_EQ(f5.base.Get(), f0.base.Get()) << "one base for the set";
    EXPECT_TRUE(set->fileBytes.empty());
    const int before = t.source.requests;
    EXPECT_EQ(t.sources.GetFrameSet(3).Get(), set.Get());
    EXPECT_EQ(t.source.requests, before) << "a complete set asks nothing";
}

TEST(SequenceAnimationSources, ADamagedFrameFailsItsSetOnce) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    t.source.SetFile(48, 4, 0, FrameFile(0x41));
    t.source.SetFile(48, 4, 1, Bytes().u8({0}).u16(9).u16(0x7fff).u8({1}));
    t.source.IndexFrames();
    LogLines log;
    EXPECT_FALSE(t.sources.GetFrameSet(4));
    gNow += 100;
    const int before = t.source.requests;
    EXPECT_FALSE(t.sources.GetFrameSet(4));
    EXPECT_EQ(t.source.requests, before) << "a failed set is not asked for again";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Frame set 4 is damaged"), std::string::npos) << lines[0];
}

Bytes CurveBody(float value) {
    Bytes f;
    f.u16(1).u8({0, 0, 0, 0}).u16(0).f32(value).f32(1).f32(1).f32(1).f32(1);
    return f;
}

TEST(SequenceAnimationSources, SkeletalCurvesFillTheirSlotsAndBadOnesAreReadPast) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    Bytes f;
    f.u8({0}).u16(9).u16(65535).u16(4).u8({0}).u16(4);
    f.u8({1, 0x41, 1});  // type 1, target 1, component 1: slot 0 of 3
    for (uint8_t b : CurveBody(2.5f).b) f.u8({b});
    f.u8({3, 0x41, 14});  // type 3, component 14: slot 4, read and dropped
    for (uint8_t b : CurveBody(9).b) f.u8({b});
    f.u8({1, 0x45, 2});  // target 5 is past the base
    for (uint8_t b : CurveBody(9).b) f.u8({b});
    f.u8({1, 0x41, 2});  // slot 1
    for (uint8_t b : CurveBody(7).b) f.u8({b});
    t.source.SetFile(56, 12, 0, f);
    gNow = 100;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(13)) << "no such group";
    const int asked = t.source.requests;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(13));
    EXPECT_EQ(t.source.requests, asked) << "a second call within 5 ms asks the cache nothing";
    SharedRef<SkeletalAnimation> a = t.sources.GetSkeletalAnimation(12);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->typeThreeSeen);
    EXPECT_EQ(a->header.frameCount, 4);
    EXPECT_FALSE(a->fileBytes);
    const auto& curves = static_cast<const CurveAnimation&>(*a->curves);
    ASSERT_EQ(curves.channels.size(), 2u);
    EXPECT_TRUE(curves.channels[0].empty());
    ASSERT_EQ(curves.channels[1].size(), 3u);
    EXPECT_FLOAT_EQ(curves.channels[1][0].keys[0].value, 2.5f);
    EXPECT_FLOAT_EQ(curves.channels[1][1].keys[0].value, 7);
    EXPECT_TRUE(curves.channels[1][2].keys.empty());
}

TEST(SequenceAnimationSources, ADamagedSkeletalFileFailsWithOneLogLine) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    Bytes f;
    f.u8({0}).u16(9).u16(0).u16(4).u8({0}).u16(0x4000).u8({1, 0x41, 1});
    t.source.SetFile(56, 12, 0, f);
    LogLines log;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(12));
    gNow += 100;
    const int before = t.source.requests;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(12));
    EXPECT_EQ(t.source.requests, before);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("archive 56 group 12"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kel

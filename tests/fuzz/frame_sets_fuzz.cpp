// Frame sets and skeletal animations from outside, loaded by the sequence
// list's sources through the model library's codec. The first byte picks the
// kind: even a skeletal animation file, odd a frame set whose files are the
// rest cut at every 0xFE byte; every base is the same small base file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "cache/client/archive_index.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_source.h"
#include "defs/types/anim/sequence_animation_sources.h"
#include "model/anim/animation_data_codec.h"

namespace {

// Archive 48's group 3 lists files 0..n-1 through a hand-typed index.
class FuzzSource final : public kel::DefinitionSource {
public:
    // Keyed by archive, group and file number. The entry point fills the map before it asks the
    // sources for anything.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> files;
    // One index answers for whichever archive is asked about, since Index ignores its argument.
    kel::ArchiveIndex index;
    // Stays false on the skeletal path, where IndexStatus therefore reports kFailed; the frame set
    // path sets it once IndexOf has run.
    bool indexed = false;

    bool HasMasterIndex() const override { return true; }
    uint32_t ArchiveCount() const override { return 60; }
    kel::LoadStatus IndexStatus(uint32_t) override {
        return indexed ? kel::LoadStatus::kReady : kel::LoadStatus::kFailed;
    }
    const kel::ArchiveIndex& Index(uint32_t) const override { return index; }
    bool PollArchiveOpen(uint32_t) override { return true; }
    // Looks the key up and hands out a fresh buffer on each call, so a reader that moves the
    // position can't disturb a later request. An unknown key answers kNotYet rather than kFailed,
    // which is why the callers below bound their retries.
    kel::LoadStatus RequestFile(kel::SharedRef<kel::ByteBuffer>& out, uint32_t archive, uint32_t group,
                                uint32_t file, uint8_t) override {
        auto it = files.find({archive, group, file});
        if (it == files.end()) return kel::LoadStatus::kNotYet;
        out = kel::MakeShared<kel::ByteBuffer>(it->second.size());
        // An empty vector may return a null data pointer, so nothing is written for an empty file.
        if (!it->second.empty()) out->WriteBytes(it->second.data(), it->second.size());
        // Writing leaves the position at the end; readers need it back at the start.
        out->SetPosition(0);
        return kel::LoadStatus::kReady;
    }
    kel::LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t) override {
        for (const auto& [key, bytes] : files)
            if (std::get<0>(key) == archive && std::get<1>(key) == group) return kel::LoadStatus::kReady;
        return kel::LoadStatus::kNotYet;
    }
    void ForgetGroup(uint32_t, uint32_t) override {}
    const kel::ArchiveDescriptor* Descriptor(uint32_t) const override { return nullptr; }
    std::unique_ptr<kel::DefinitionArchive> MakeArchive(uint32_t) override { return nullptr; }
};

// Two transforms (Origin, Translate) on labels 0 and 1; one bone in one set.
std::vector<uint8_t> BaseFile() {
    std::vector<uint8_t> f = {0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 0, 1, 1, 0xff, 0xff};
    const uint8_t one[4] = {0x3f, 0x80, 0, 0};
    // Nineteen big-endian floats: the first sixteen form a 4x4 identity matrix, with 1.0 at 0, 5,
    // 10 and 15, and the last three are zero.
    for (int i = 0; i < 19; ++i) {
        const bool diagonal = i == 0 || i == 5 || i == 10 || i == 15;
        for (int k = 0; k < 4; ++k) f.push_back(diagonal ? one[k] : 0);
    }
    f.insert(f.end(), {0, 1, 0, 0});
    return f;
}

// Never reset between inputs, so time only moves forward; each Clock call returns 10 more than the
// one before.
uint64_t gNow = 0;
uint64_t Clock() {
    return gNow += 10;
}

// An archive index (format 7, no names) of group 3 with files 0..files-1.
void IndexOf(kel::ArchiveIndex& index, uint32_t files) {
    std::vector<uint8_t> b = {7,
                              0,
                              0,
                              0,
                              1,
                              0,
                              0,
                              1,
                              0,
                              3,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              1,
                              static_cast<uint8_t>(files >> 8),
                              static_cast<uint8_t>(files)};
    // File numbers are stored as steps from the previous one: three files give 0, 1, 1, which read
    // back as 0, 1, 2.
    for (uint32_t i = 0; i < files; ++i) b.insert(b.end(), {0, static_cast<uint8_t>(i == 0 ? 0 : 1)});
    kel::ByteBuffer buffer(b.size());
    buffer.WriteBytes(b.data(), b.size());
    buffer.SetPosition(0);
    kel::ArchiveIndex::Clear(index);
    try {
        kel::ArchiveIndex::DecodeWithHeader(index, buffer);
    } catch (...) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzSource source;
    kel::SideCache skeletal(4, false), frameSets(4, false);
    // Built from the source and both caches, so it is declared after them and destroyed before
    // them.
    kel::SequenceAnimationSources sources(&source, skeletal, frameSets);
    sources.codec = &kel::AnimationDataCodec::Instance();
    sources.clock = &Clock;
    source.files[{1, 9, 0}] = BaseFile();
    const std::vector<uint8_t> rest(data + 1, data + size);
    if (data[0] % 2 == 0) {
        source.files[{56, 12, 0}] = rest;
        // The result is ignored: this path looks for crashes and sanitizer reports, and three
        // tries bound a load that keeps answering kNotYet.
        for (int i = 0; i < 3; ++i) (void)sources.GetSkeletalAnimation(12);
    } else {
        // Starting with one part means that even an empty rest yields file 0.
        std::vector<std::vector<uint8_t>> parts(1);
        for (uint8_t b : rest) {
            // The bytes 01 fe fe 02 give three files: 01, an empty one and 02. Once there are 64
            // parts, 0xFE counts as ordinary data.
            if (b == 0xfe && parts.size() < 64) {
                parts.emplace_back();
            } else {
                parts.back().push_back(b);
            }
        }
        for (size_t i = 0; i < parts.size(); ++i) source.files[{48, 3, static_cast<uint32_t>(i)}] = parts[i];
        IndexOf(source.index, static_cast<uint32_t>(parts.size()));
        source.indexed = true;
        kel::SharedRef<kel::FrameSet> set;
        for (int i = 0; i < 3 && !set; ++i) set = sources.GetFrameSet(3);
        // A set that loaded must have one keyframe entry per file listed in the index; a null set
        // is an accepted outcome for damaged input.
        if (set && set->keyframes.size() != parts.size()) __builtin_trap();
    }
    return 0;
}

// A cache stand-in for the animation sources' tests: files by archive,
// group and file, archive 48's index made from them, a clock the test
// moves, and the logger's lines captured while a test reads them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cache/client/archive_index.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_source.h"
#include "kx9/index_writer.h"
#include "model/anim_test_support.h"

namespace kel::testing {

// Serves files from a map keyed by archive, group and file, so code that loads through a
// definition source can run without a real cache. A test calls SetFile for its files and then
// IndexFrames, since archive 48's index is not ready before that. A file that was not set answers
// kNotYet rather than an error, so a test can add it later and ask again. The helpers after the
// class supply a clock and a base and frame file that fit together.
class FileSource final : public DefinitionSource {
public:
    void SetFile(uint32_t archive, uint32_t group, uint32_t file, const Bytes& bytes) {
        files[{archive, group, file}] = bytes.b;
    }
    // Archive 48's index from the files given so far.
    void IndexFrames() {
        // The file map is sorted by archive, group and file, so groups and their file ids reach
        // the encoder in ascending order.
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
        // Writing leaves the position at the end, so it goes back to the start before the decode.
        buffer.SetPosition(0);
        // Clearing first lets a test add files and call this again without keeping entries of the
        // earlier index.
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
        // An empty vector's data pointer may be null, so nothing is written for an empty file; the
        // caller still gets a buffer and kReady.
        if (!it->second.empty()) out->WriteBytes(it->second.data(), it->second.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    // One file of the group is enough for kReady. The call counts in requests just as RequestFile
    // does.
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

// One variable for the whole test program: a value set by one test is still there in the next
// unless it is set again.
inline uint64_t gNow = 100;
inline uint64_t TestClock() {
    return gNow;
}

// A base of two transforms (Origin, Translate), each moving label 0, with one
// bone in one set.
inline Bytes BaseFile() {
    Bytes f;
    f.u16(2).u8({0, 1}).u8({0, 0, 0, 0, 0, 0}).u8({1, 1}).u8({0}).u8({0});
    f.u16(1).u8({1}).u16(0xffff);
    for (float v : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}) f.f32(static_cast<float>(v));
    f.u16(1).u16(0);
    return f;
}

// The Origin's flag byte is 0 and the Translate has x alone. The x here is the raw byte, stored
// with 64 added: 65 moves by 1.
inline Bytes FrameFile(int x) {
    return Bytes().u8({0}).u16(9).u16(2).u8({0, 1}).u8({x});
}

}  // namespace kel::testing

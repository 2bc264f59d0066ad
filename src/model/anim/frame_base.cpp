// Frame base files: transforms and labels, then the bone sets' matrices with
// their world transforms resolved parents first.
#include "model/anim/frame_base.h"

#include "core/text/byte_buffer.h"
#include "model/anim/anim_file_counts.h"

namespace kel {

namespace {

// Makes `bone`'s world transform after its parent's. A parent still being
// resolved (a loop in the parent links) counts as no parent.
void ResolveWorld(std::vector<BoneRecord>& set, std::vector<uint8_t>& state, size_t bone) {
    // 0 untouched, 1 on the current chain, 2 done. Walked without recursion
    // so a long chain cannot exhaust the stack.
    std::vector<size_t> chain;
    size_t at = bone;
    while (state[at] == 0) {
        state[at] = 1;
        chain.push_back(at);
        const BoneRecord* parent = set[at].parent;
        if (parent == nullptr) break;
        at = static_cast<size_t>(parent - set.data());
    }
    for (size_t i = chain.size(); i-- > 0;) {
        BoneRecord& b = set[chain[i]];
        b.world = b.matrix;
        const BoneRecord* parent = b.parent;
        const size_t parentIndex = parent ? static_cast<size_t>(parent - set.data()) : 0;
        if (parent != nullptr && state[parentIndex] == 2) {
            Matrix4Multiply(b.world, b.matrix, parent->world);
            b.worldInverse = b.world;
            Matrix4Invert(b.worldInverse);
        }
        state[chain[i]] = 2;
    }
}

}  // namespace

void FrameBase::Decode(FrameBase& base, int32_t id, ByteBuffer& file) {
    base = FrameBase{};
    base.id = id;
    const uint32_t n = file.ReadU16();
    // Types, the three skipped bytes and at least one byte of label count each.
    RequireItems(file, n, 5, "frame base transforms");
    base.transformCount = n;
    base.types.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        uint8_t type = file.ReadU8();
        base.types[j] = type == kTransformRotateAlias ? uint8_t{kTransformRotate} : type;
    }
    file.SetPosition(file.Position() + 3ull * n);
    std::vector<uint32_t> counts(n);
    uint64_t total = 0;
    for (uint32_t j = 0; j < n; ++j) {
        counts[j] = file.ReadSmart();
        total += counts[j];
    }
    RequireItems(file, total, 1, "frame base labels");
    base.labels.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        base.labels[j].resize(counts[j]);
        for (uint32_t k = 0; k < counts[j]; ++k) {
            uint16_t label = file.ReadSmart();
            base.labels[j][k] = label;
            if (label > base.highestLabel) base.highestLabel = label;
        }
    }
    const uint32_t bones = file.ReadU16();
    const uint32_t sets = file.ReadU8();
    RequireItems(file, bones, 2 + 76ull * sets, "frame base bones");
    base.boneSets.assign(sets, std::vector<BoneRecord>(bones));
    for (uint32_t b = 0; b < bones; ++b) {
        const int32_t parent = static_cast<int16_t>(file.ReadU16());
        for (uint32_t s = 0; s < sets; ++s) {
            BoneRecord& r = base.boneSets[s][b];
            r.parentIndex = parent;
            for (float& f : r.matrix.m) f = file.ReadFloat();
            const float a = file.ReadFloat(), bb = file.ReadFloat(), c = file.ReadFloat();
            r.extra[0] = c;
            r.extra[1] = bb;
            r.extra[2] = a;
            r.matrixInverse = r.matrix;
            Matrix4Invert(r.matrixInverse);
        }
    }
    const uint32_t origins = file.ReadU16();
    RequireItems(file, origins, 2, "frame base origin bones");
    base.originBones.resize(origins);
    for (uint32_t k = 0; k < origins; ++k) base.originBones[k] = file.ReadU16();

    for (auto& set : base.boneSets) {
        for (BoneRecord& r : set) {
            if (r.parentIndex >= 0 && static_cast<uint32_t>(r.parentIndex) < bones) {
                r.parent = &set[static_cast<size_t>(r.parentIndex)];
            } else {
                r.parentIndex = -1;
            }
        }
        std::vector<uint8_t> state(set.size(), 0);
        for (size_t b = 0; b < set.size(); ++b)
            if (state[b] == 0) ResolveWorld(set, state, b);
    }
    base.decoded = true;
}

}  // namespace kel

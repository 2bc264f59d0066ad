// A square's scenery, each measure against a bare loop in the same run:
// - the placement of a 2,000-object square (its file read into placements
//   by the list builder, as a square's build reads it, then the builder's
//   definitions, wall map, decoration offsets and emit) against a bare loop
//   reading the same file into a flat array of plain records; the figure
//   vs_bare is bare time over placement time (goal: at least 0.3);
// - where that time goes, against the same bare read: the file read as the
//   builder reads it (straight into the records, with their definitions and
//   wall and decoration tiles), the records alone (one pooled shared record
//   per placement made from the bare read's flat records and let go), and
//   the same records written into one plain array in place of pool slots;
// - the visibility walk of a chunk's 256 objects for one frame against a
//   bare frustum test of the same world boxes; vs_bare as above (goal: at
//   least 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "defs/types/scenery_definition.h"
#include "gamedata/scenery_file_encoder.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scenery_object_placement.h"

namespace kel {
namespace {

constexpr int kObjects = 2000;

kx9peer::Bytes TwoThousandObjects() {
    std::vector<gamedata::SceneryPlacementSource> list;
    for (int i = 0; i < kObjects; ++i) {
        gamedata::SceneryPlacementSource p;
        p.id = i % 40;
        p.level = static_cast<uint8_t>(i % 4);
        p.x = static_cast<uint8_t>((i * 7) % 64);
        p.z = static_cast<uint8_t>((i * 13) % 64);
        p.shape = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 10 : 5);
        p.rotation = static_cast<uint8_t>(i % 4);
        if (i % 5 == 0) {
            p.uniformScale = true;
            p.scale[0] = p.scale[1] = p.scale[2] = 160;
        }
        list.push_back(p);
    }
    return gamedata::EncodeSceneryFile(list);
}

// What the bare loop reads into: every field the file gives a placement,
// decoded as a record holds it (tile, shape, turn and transform), and
// nothing else.
struct FlatPlacement {
    int32_t id;
    int8_t level, x, z;
    uint8_t shape, rotation;
    float quaternion[4];
    float translation[3];
    float scale[3];
};

void BareRead(ByteBuffer& in, std::vector<FlatPlacement>& out) {
    out.clear();
    int32_t id = -1;
    for (;;) {
        int32_t delta = 0, part = 0;
        do delta += part = in.ReadSmart();
        while (part == 32767);
        if (delta == 0) break;
        id += delta;
        int32_t pos = 0;
        for (;;) {
            const int32_t step = in.ReadSmart();
            if (step == 0) break;
            pos += step - 1;
            const uint8_t a = in.ReadU8();
            // Filled where it stands: a copy built aside costs the loop more
            // than the reading does.
            FlatPlacement& p = out.emplace_back();
            p.id = id;
            p.level = static_cast<int8_t>(pos >> 12 & 3);
            p.x = static_cast<int8_t>(pos >> 6 & 63);
            p.z = static_cast<int8_t>(pos & 63);
            p.shape = static_cast<uint8_t>(a >> 2 & 31);
            p.rotation = static_cast<uint8_t>(a & 3);
            p.quaternion[0] = p.quaternion[1] = p.quaternion[2] = 0.0f;
            p.quaternion[3] = 1.0f;
            p.translation[0] = p.translation[1] = p.translation[2] = 0.0f;
            p.scale[0] = p.scale[1] = p.scale[2] = 1.0f;
            if (a & 0x80) {
                const uint8_t f = in.ReadU8();
                auto s16 = [&] { return static_cast<float>(static_cast<int16_t>(in.ReadU16())); };
                if (f & 0x01) {
                    p.quaternion[0] = -s16() / 32768.0f;
                    p.quaternion[1] = s16() / 32768.0f;
                    p.quaternion[2] = -s16() / 32768.0f;
                    p.quaternion[3] = s16() / 32768.0f;
                }
                if (f & 0x02) p.translation[0] = s16();
                if (f & 0x04) p.translation[1] = -s16();
                if (f & 0x08) p.translation[2] = s16();
                if (f & 0x10) {
                    p.scale[0] = p.scale[1] = p.scale[2] = s16() / 128.0f;
                } else {
                    if (f & 0x20) p.scale[0] = s16() / 128.0f;
                    if (f & 0x40) p.scale[1] = s16() / 128.0f;
                    if (f & 0x80) p.scale[2] = s16() / 128.0f;
                }
            }
        }
    }
}

void SceneryPlacementAgainstBareRead(benchmark::State& state) {
    const kx9peer::Bytes file = TwoThousandObjects();
    std::vector<SharedRef<Definition>> defs;
    for (int32_t id = 0; id < 40; ++id) {
        SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, id);
        d->value14 = 1 + id % 2;
        defs.push_back(SharedRef<Definition>(d));
    }
    ByteBuffer bytes(file.size());
    bytes.WriteBytes(file.data(), file.size());
    std::vector<FlatPlacement> flat;
    flat.reserve(kObjects);
    double placeNs = 0.0, bareNs = 0.0, readNs = 0.0, buildNs = 0.0;
    size_t placed = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        SceneryObjectListBuilder builder(50, 50, {});
        builder.lookup = [&](int32_t id, SharedRef<Definition>& out) {
            out = defs[static_cast<size_t>(id)];
            return LoadStatus::kReady;
        };
        builder.sourceLists.resize(1);
        builder.sourceRequested.assign(1, 1);
        bytes.SetPosition(0);
        builder.ReadFile(builder.sourceLists[0], bytes, false, "bench");
        const auto read = std::chrono::steady_clock::now();
        SceneryPlacementList out;
        builder.Build(out, nullptr, nullptr, nullptr);
        placed = out.size();
        benchmark::DoNotOptimize(out.data());
        const auto built = std::chrono::steady_clock::now();
        out.clear();
        const auto b = std::chrono::steady_clock::now();
        readNs += std::chrono::duration<double, std::nano>(read - a).count();
        buildNs += std::chrono::duration<double, std::nano>(built - read).count();
        bytes.SetPosition(0);
        BareRead(bytes, flat);
        benchmark::DoNotOptimize(flat.data());
        const auto c = std::chrono::steady_clock::now();
        placeNs += std::chrono::duration<double, std::nano>(b - a).count();
        bareNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["placements"] = static_cast<double>(placed);
    state.counters["place_us"] = placeNs / n / 1000.0;
    // Where the placement's time goes: the file read into records, the
    // builder's walks, and the list dropped.
    state.counters["read_us"] = readNs / n / 1000.0;
    state.counters["build_us"] = buildNs / n / 1000.0;
    state.counters["drop_us"] = (placeNs - readNs - buildNs) / n / 1000.0;
    state.counters["bare_us"] = bareNs / n / 1000.0;
    state.counters["vs_bare"] = placeNs > 0.0 ? bareNs / placeNs : 0.0;
}
BENCHMARK(SceneryPlacementAgainstBareRead)->Unit(benchmark::kMicrosecond);

// The file read into records with definitions and tiles gathered, as the
// builder reads it, and the records alone, each let go by the list; both
// beside the bare read in the same iteration.
void SceneryReadAgainstBareRead(benchmark::State& state) {
    const kx9peer::Bytes file = TwoThousandObjects();
    std::vector<SharedRef<Definition>> defs;
    for (int32_t id = 0; id < 40; ++id) {
        SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, id);
        d->value14 = 1 + id % 2;
        defs.push_back(SharedRef<Definition>(d));
    }
    ByteBuffer bytes(file.size());
    bytes.WriteBytes(file.data(), file.size());
    std::vector<FlatPlacement> flat;
    flat.reserve(kObjects);
    std::vector<SceneryTileRecord> walls, decorations;
    SceneryFileGather gather;
    gather.definitionFor = [](void* context, int32_t id, SharedRef<Definition>& out) {
        out = (*static_cast<std::vector<SharedRef<Definition>>*>(context))[static_cast<size_t>(id)];
    };
    gather.context = &defs;
    gather.walls = &walls;
    gather.decorations = &decorations;
    // The records' bytes as a pooled slot holds them, the control block's
    // two words first, in storage of their own that no list lets go.
    struct PlainRecord {
        uint64_t header[2];
        SceneryObjectPlacement placement;
    };
    std::vector<PlainRecord> plain(kObjects);
    double readerNs = 0, aloneNs = 0, dropNs = 0, bareNs = 0, plainNs = 0;
    size_t made = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        SceneryPlacementList list;
        walls.clear();
        decorations.clear();
        const auto a = Clock::now();
        bytes.SetPosition(0);
        DecodeSceneryObjectFileBytes(bytes, false, list, "bench", &gather);
        benchmark::DoNotOptimize(list.data());
        const auto b = Clock::now();
        made = list.size();
        list.clear();
        const auto e = Clock::now();
        bytes.SetPosition(0);
        BareRead(bytes, flat);
        benchmark::DoNotOptimize(flat.data());
        const auto f = Clock::now();
        list.reserve(flat.size());
        for (const FlatPlacement& fp : flat) {
            SceneryObjectTransform t;
            for (int k = 0; k < 4; ++k) t.rotation[k] = fp.quaternion[k];
            for (int k = 0; k < 3; ++k) t.translation[k] = fp.translation[k], t.scale[k] = fp.scale[k];
            list.push_back(MakePooledShared<SceneryObjectPlacementPool>(
                fp.id, fp.level, fp.x, fp.z, fp.shape, fp.rotation, t, uint8_t{fp.shape == 2}, uint8_t{1},
                uint8_t{fp.shape == 8}));
        }
        benchmark::DoNotOptimize(list.data());
        list.clear();
        const auto g = Clock::now();
        for (size_t i = 0; i < flat.size(); ++i) {
            const FlatPlacement& fp = flat[i];
            SceneryObjectTransform t;
            for (int k = 0; k < 4; ++k) t.rotation[k] = fp.quaternion[k];
            for (int k = 0; k < 3; ++k) t.translation[k] = fp.translation[k], t.scale[k] = fp.scale[k];
            PlainRecord& r = plain[i];
            r.header[0] = reinterpret_cast<uintptr_t>(&r);
            r.header[1] = 1;
            // Over a record whose definition handle is empty: nothing to let go.
            ::new (&r.placement)
                SceneryObjectPlacement(fp.id, fp.level, fp.x, fp.z, fp.shape, fp.rotation, t,
                                       uint8_t{fp.shape == 2}, uint8_t{1}, uint8_t{fp.shape == 8});
        }
        benchmark::DoNotOptimize(plain.data());
        const auto h = Clock::now();
        auto ns = [](auto from, auto to) {
            return std::chrono::duration<double, std::nano>(to - from).count();
        };
        readerNs += ns(a, b);
        dropNs += ns(b, e);
        bareNs += ns(e, f);
        aloneNs += ns(f, g);
        plainNs += ns(g, h);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["records"] = static_cast<double>(made);
    state.counters["reader_us"] = readerNs / n / 1000.0;
    state.counters["drop_us"] = dropNs / n / 1000.0;
    state.counters["records_alone_us"] = aloneNs / n / 1000.0;
    state.counters["bare_us"] = bareNs / n / 1000.0;
    // A reader that keeps these records reads the file as the bare read does
    // and makes them: the bare read over both is about the best figure such
    // a reader could show, before any definition or tile.
    state.counters["best_vs_bare"] = bareNs + aloneNs > 0.0 ? bareNs / (bareNs + aloneNs) : 0.0;
    // The same for records that need no slot of their own: what the pooled
    // slots cost over writing the bytes.
    state.counters["plain_records_us"] = plainNs / n / 1000.0;
    state.counters["plain_vs_bare"] = bareNs + plainNs > 0.0 ? bareNs / (bareNs + plainNs) : 0.0;
}
BENCHMARK(SceneryReadAgainstBareRead)->Unit(benchmark::kMicrosecond);

constexpr int kChunkObjects = 256;

// A frustum of six axis planes around x and z in [0, 4096]: half the chunk.
Frustum HalfChunk() {
    Frustum f;
    const float planes[6][4] = {{-1, 0, 0, 4096}, {1, 0, 0, 0},     {0, 1, 0, 1e6f},
                                {0, -1, 0, 1e6f}, {0, 0, -1, 4096}, {0, 0, 1, 0}};
    for (int i = 0; i < 6; ++i) {
        for (int a = 0; a < 3; ++a) f.planes[i].n[a] = planes[i][a];
        f.planes[i].d = planes[i][3];
    }
    return f;
}

void ChunkVisibilityAgainstBareFrustumTest(benchmark::State& state) {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    struct Owner final : SceneNodeOwner {};
    std::vector<Owner> owners(kChunkObjects + 1);
    SceneNode* chunk = SceneNode::Create(*SceneNode::nodePool, 8);
    chunk->owner = &owners[0];
    std::vector<BoundingBox> boxes;
    for (int i = 0; i < kChunkObjects; ++i) {
        SceneNode* n = SceneNode::Create(*SceneNode::nodePool, 8);
        n->owner = &owners[static_cast<size_t>(i + 1)];
        n->localPosition[0] = static_cast<float>((i % 16) * 512 + 256);
        n->localPosition[2] = static_cast<float>((i / 16) * 512 + 256);
        BoundingBox b{};
        b.min[0] = b.min[2] = -200.0f, b.min[1] = 0.0f, b.min[3] = 0.0f;
        b.max[0] = b.max[2] = 200.0f, b.max[1] = 700.0f;
        b.radius = -1.0f;
        n->SetLocalBounds(b);
        // The frustum has no projection to measure sizes with.
        *n->flags &= static_cast<uint8_t>(~kNodeSizeCulled);
        chunk->AddChild(n);
    }
    chunk->MergeChildBounds(true);
    for (SceneNode** c = chunk->children.begin; c != chunk->children.end; ++c)
        boxes.push_back((*c)->GetWorldBoundsRef());
    const Frustum frustum = HalfChunk();
    std::vector<VisibleObject> visible;
    visible.reserve(kChunkObjects + 1);
    double walkNs = 0.0, bareNs = 0.0;
    int32_t stamp = 1;
    size_t shown = 0, bareShown = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        visible.clear();
        SceneNode::CollectVisible(chunk, visible, ++stamp, frustum, 0, 0, &ClassifyFilter, nullptr, nullptr);
        benchmark::DoNotOptimize(visible.data());
        const auto b = std::chrono::steady_clock::now();
        size_t inside = 0;
        for (const BoundingBox& box : boxes) inside += Frustum::IntersectsBox(frustum, box);
        bareShown = inside;
        benchmark::DoNotOptimize(inside);
        const auto c = std::chrono::steady_clock::now();
        walkNs += std::chrono::duration<double, std::nano>(b - a).count();
        bareNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    // The chunk's own owner leads the list (its merged models draw from it);
    // the bare test has only the objects' boxes to compare with.
    for (const VisibleObject& v : visible) shown += v.owner != &owners[0];
    const double n = static_cast<double>(state.iterations());
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["chunk_listed"] = !visible.empty() && visible[0].owner == &owners[0] ? 1.0 : 0.0;
    state.counters["bare_shown"] = static_cast<double>(bareShown);
    state.counters["walk_ns"] = walkNs / n;
    state.counters["bare_ns"] = bareNs / n;
    state.counters["vs_bare"] = walkNs > 0.0 ? bareNs / walkNs : 0.0;
    chunk->DetachAllRecursive();
}
BENCHMARK(ChunkVisibilityAgainstBareFrustumTest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kel

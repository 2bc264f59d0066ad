// Model decode of the default data's models against Assimp reading the same
// meshes from Wavefront OBJ text (positions, texture coordinates, normals and
// the full-detail triangles, written from the decoded models once). Both
// read every model in each iteration; vs_assimp (Assimp's time over the
// decoder's) is the figure. Assimp is the peer here and nowhere else.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "gamedata/game_data_source.h"
#include "model/model.h"

namespace kel {
namespace {

constexpr uint32_t kModelArchive = 47;

// Widens a 16-bit float with 1 sign, 5 exponent and 10 mantissa bits. 0x3800 has exponent 14 and
// mantissa 0, giving 1024 * 2^-11 = 0.5.
float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    // Exponent 0 has no implied leading bit, so the mantissa counts steps of 2^-24. Exponent 31,
    // infinity or NaN in this format, becomes the largest finite half, which keeps the OBJ text
    // free of words that are not numbers.
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = 65504.0f;
    else
        value = std::ldexp(static_cast<float>(mantissa + 1024), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// The OBJ text of a decoded model's meshes, one object per mesh.
std::string ObjText(const Model& model) {
    std::string out;
    // OBJ numbers vertices from 1 and keeps counting across objects, while each mesh's own indices
    // start at 0.
    uint32_t base = 1;
    char line[160];
    for (const ModelMeshPtr& mesh : model.meshes) {
        const MeshGeometry& g = mesh->Geometry();
        out += "o mesh\n";
        for (size_t i = 0; i < g.positions.Size(); ++i) {
            const GeometryVertex& p = g.positions[i];
            // Attributes are read at the position's index, so the two arrays must run in parallel.
            const VertexAttributes& a = g.attributes[i];
            std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\nvt %.5f %.5f\nvn %.4f %.4f %.4f\n", p.x, p.y, p.z,
                          HalfToFloat(a.u), HalfToFloat(a.v), a.normal[0] / 127.0f, a.normal[1] / 127.0f,
                          a.normal[2] / 127.0f);
            out += line;
        }
        const Vector<uint16_t>& indices = g.indexLists[0];
        // Testing i + 2 avoids unsigned underflow on an empty list and drops an incomplete last
        // triangle: 7 indices give two faces.
        for (size_t i = 0; i + 2 < indices.Size(); i += 3) {
            // One number serves for position, texture coordinate and normal because the loop above
            // writes one of each per vertex. After a first mesh of 4 vertices base is 5, so index
            // 0 of the second mesh becomes 5.
            const uint32_t a = base + indices[i], b = base + indices[i + 1], c = base + indices[i + 2];
            std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c, c);
            out += line;
        }
        base += static_cast<uint32_t>(g.positions.Size());
    }
    return out;
}

struct DefaultModels {
    DefaultModels() {
        for (const kx9peer::SourceArchive& archive : gamedata::DefaultGameData()) {
            if (archive.id != kModelArchive) continue;
            for (const kx9peer::SourceGroup& group : archive.groups) {
                // Groups without a file 0 are passed over; at(0) below would throw on them.
                if (group.files.count(0) == 0) continue;
                const auto& bytes = group.files.at(0);
                std::vector<uint8_t> file(bytes.begin(), bytes.end());
                ByteBuffer buffer(file.size());
                std::memcpy(buffer.Data(), file.data(), file.size());
                Model model;
                // Only a model that decodes and has meshes is kept, and both lists grow together,
                // so files[i] and objs[i] describe the same model and the two sides do the same
                // work.
                if (!model.LoadFromData(buffer) || model.meshes.Empty()) continue;
                files.push_back(std::move(file));
                objs.push_back(ObjText(model));
            }
        }
    }
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::string> objs;
};

void DecodeAgainstAssimp(benchmark::State& state) {
    // Built once, on the first call and before the timed loop; later calls by the library, as it
    // settles the iteration count, reuse it.
    static const DefaultModels models;
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, peer{};
    size_t vertices = 0;
    // Shared by all iterations, so building the importer stays out of Assimp's time.
    Assimp::Importer importer;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const std::vector<uint8_t>& file : models.files) {
            // Allocating the buffer and copying the file into it count towards the decoder's time,
            // as does destroying the model at the end of each turn.
            ByteBuffer buffer(file.size());
            std::memcpy(buffer.Data(), file.data(), file.size());
            Model model;
            benchmark::DoNotOptimize(model.LoadFromData(buffer));
            for (const ModelMeshPtr& mesh : model.meshes) vertices += mesh->Geometry().positions.Size();
        }
        const Clock::time_point middle = Clock::now();
        for (const std::string& obj : models.objs) {
            // Flags of 0 ask for no post-processing. The "obj" hint names the format, since data
            // in memory has no file extension to go by.
            const aiScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), 0, "obj");
            benchmark::DoNotOptimize(scene);
            // Releasing the scene here keeps its cost within Assimp's time, matching the model's
            // destruction on the other side.
            importer.FreeScene();
        }
        const Clock::time_point end = Clock::now();
        ours += middle - start;
        peer += end - middle;
    }
    state.counters["models"] = static_cast<double>(models.files.size());
    // The vertex total grows over all iterations, so it is divided back to one pass over the
    // models.
    state.counters["vertices_per_pass"] =
        state.iterations() > 0 ? static_cast<double>(vertices) / static_cast<double>(state.iterations()) : 0.0;
    state.counters["decode_us_per_pass"] =
        std::chrono::duration<double, std::micro>(ours).count() / static_cast<double>(state.iterations());
    state.counters["assimp_us_per_pass"] =
        std::chrono::duration<double, std::micro>(peer).count() / static_cast<double>(state.iterations());
    // Above 1 the decoder is the faster: 10 ms for Assimp against 2 ms gives 5. The guard avoids
    // dividing by zero when no time was recorded.
    state.counters["vs_assimp"] = ours.count() > 0 ? static_cast<double>(peer.count()) / ours.count() : 0.0;
}
// The library's own time covers both halves of an iteration together; the counters tell them
// apart.
BENCHMARK(DecodeAgainstAssimp)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel

// The water body meshes and their resource.
#include "world/scene/water_body_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/matrix3.h"
#include "core/math/quaternion.h"
#include "core/memory/shared_block.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/terrain/terrain_level_mesh.h"
#include "world/scene/water_body_list.h"

namespace kel {

namespace {

constexpr int32_t kCell = 512;
// Bodies know nothing of the ground under them: they draw as water this
// deep, which the shader takes as fully covering.
constexpr int16_t kBodyDepth = 320;
// The water of a definition without a colour of its own.
constexpr uint32_t kDefaultColour = 0x24506E;
// The parameter that holds the definition's colour (op 6).
constexpr size_t kColourParameter = 14;
// The body's height (op 8): its box reaches half of it above and below.
constexpr size_t kSizeYParameter = 1;

// v turned by the unit quaternion q (x, y, z, w).
void Rotate(const float q[4], float v[3]) {
    const float tx = 2.0f * (q[1] * v[2] - q[2] * v[1]);
    const float ty = 2.0f * (q[2] * v[0] - q[0] * v[2]);
    const float tz = 2.0f * (q[0] * v[1] - q[1] * v[0]);
    const float x = v[0] + q[3] * tx + (q[1] * tz - q[2] * ty);
    const float y = v[1] + q[3] * ty + (q[2] * tx - q[0] * tz);
    const float z = v[2] + q[3] * tz + (q[0] * ty - q[1] * tx);
    v[0] = x, v[1] = y, v[2] = z;
}

// A byte of 0xRRGGBB in linear light, 0 to 255.
uint8_t LinearByte(uint32_t colour, int shift) {
    const float c = static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
    return static_cast<uint8_t>(std::lround(std::pow(c, 2.2f) * 255.0f));
}

int16_t Clamp16(float v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768l, 32767l));
}

using WaterBodyMeshListPool = SharedObjectPool<WaterBodyMeshList, 16>;
using WaterBodyMeshRequestPool = SharedObjectPool<WaterBodyMeshRequest, 16>;

class WaterBodyMeshJob final : public AssetJob {
public:
    int32_t TypeCode() const override { return WaterBodyMeshResource::kTypeCode; }
    LoadStatus Run(void*) override {
        const auto* request = static_cast<const WaterBodyMeshRequest*>(Input().Get());
        if (request == nullptr || !request->records) return LoadStatus::kFailed;
        WaterBodyMeshList meshes = BuildWaterBodyMeshes(*request->records);
        // No result: the resource ends with nothing to make.
        if (meshes.empty()) return LoadStatus::kReady;
        SharedRef<WaterBodyMeshList> list = MakePooledShared<WaterBodyMeshListPool>();
        *list = std::move(meshes);
        SetResult(SharedRef<void>(list));
        return LoadStatus::kReady;
    }
};
using WaterBodyMeshJobPool = SharedObjectPool<WaterBodyMeshJob, 16>;
using WaterBodyMeshResourcePool = SharedObjectPool<WaterBodyMeshResource, 16>;

}  // namespace

WaterBodyMeshRecord BuildWaterBodyMesh(const WaterBodyRecord& record) {
    WaterBodyMeshRecord mesh;
    mesh.x = record.centreX;
    mesh.z = record.centreZ;
    // The drawable's colour, foam and waves come from the body's own water.
    mesh.params = WaterBodyList::DrawableParams(record.parameters);
    if (record.sizeX <= 0 || record.sizeZ <= 0) return mesh;
    const int32_t cellsX = std::max(1, record.sizeX / kCell);
    const int32_t cellsZ = std::max(1, record.sizeZ / kCell);
    // A signed byte of tiles a side keeps a body within 16-bit indices.
    if ((cellsX + 1) * (cellsZ + 1) > 65536) return mesh;
    const uint32_t colour =
        record.parameters[kColourParameter] != 0 ? record.parameters[kColourParameter] : kDefaultColour;
    WaterVertex base;
    base.colour[0] = LinearByte(colour, 16);
    base.colour[1] = LinearByte(colour, 8);
    base.colour[2] = LinearByte(colour, 0);
    base.depth = kBodyDepth;
    base.flow[0] = Clamp16(record.flowX * 1024.0f);
    base.flow[1] = Clamp16(record.flowZ * 1024.0f);

    // The box of the body's sizes turned by its rotation, centred over the
    // body's origin at its height.
    Matrix3 turn;
    Matrix3::FromQuaternion(
        turn, Quaternion{record.rotation[0], record.rotation[1], record.rotation[2], record.rotation[3]});
    const float half[3] = {
        static_cast<float>(record.sizeX) * 0.5f,
        static_cast<float>(static_cast<int32_t>(record.parameters[kSizeYParameter])) * 0.5f,
        static_cast<float>(record.sizeZ) * 0.5f};
    for (int i = 0; i < 3; ++i) {
        // turn maps v x turn, so world axis i takes column i.
        float extent = 0.0f;
        for (int j = 0; j < 3; ++j) extent += std::fabs(turn.At(j, i)) * half[j];
        const float centre = i == 1 ? record.height : 0.0f;
        mesh.box.min[i] = centre - extent;
        mesh.box.max[i] = centre + extent;
    }
    mesh.box.min[3] = 0.0f;
    mesh.box.radius = -1.0f;

    std::vector<WaterVertex> vertices;
    vertices.reserve(static_cast<size_t>((cellsX + 1) * (cellsZ + 1)));
    const float halfX = static_cast<float>(record.sizeX) * 0.5f,
                halfZ = static_cast<float>(record.sizeZ) * 0.5f;
    for (int32_t i = 0; i <= cellsX; ++i)
        for (int32_t k = 0; k <= cellsZ; ++k) {
            float p[3] = {-halfX + static_cast<float>(record.sizeX) * static_cast<float>(i) / cellsX, 0.0f,
                          -halfZ + static_cast<float>(record.sizeZ) * static_cast<float>(k) / cellsZ};
            Rotate(record.rotation, p);
            p[1] += record.height;
            WaterVertex v = base;
            v.x = Clamp16(p[0] - static_cast<float>(terrain_vertex::kCentreOffset));
            v.surface = Clamp16(p[1]);
            v.z = Clamp16(p[2] - static_cast<float>(terrain_vertex::kCentreOffset));
            vertices.push_back(v);
        }
    const auto at = [cellsZ](int32_t i, int32_t k) { return static_cast<uint16_t>(i * (cellsZ + 1) + k); };
    mesh.indices.reserve(static_cast<size_t>(cellsX * cellsZ * 6));
    // A cell is cut and wound as the terrain's flat tile is: the world culls
    // the faces the ground turns away, so a body wound otherwise is culled
    // wherever the ground under it shows.
    for (int32_t i = 0; i < cellsX; ++i)
        for (int32_t k = 0; k < cellsZ; ++k)
            for (uint16_t index :
                 {at(i, k), at(i + 1, k), at(i, k + 1), at(i + 1, k), at(i + 1, k + 1), at(i, k + 1)})
                mesh.indices.push_back(index);
    mesh.vertices.resize(vertices.size() * sizeof(WaterVertex));
    std::memcpy(mesh.vertices.data(), vertices.data(), mesh.vertices.size());
    return mesh;
}

WaterBodyMeshList BuildWaterBodyMeshes(const std::vector<WaterBodyRecord>& records) {
    WaterBodyMeshList meshes;
    for (const WaterBodyRecord& record : records) {
        WaterBodyMeshRecord mesh = BuildWaterBodyMesh(record);
        if (!mesh.indices.empty()) meshes.push_back(std::move(mesh));
    }
    return meshes;
}

WaterBodyMeshResource::WaterBodyMeshResource(int32_t priority, int32_t squareX, int32_t squareZ,
                                             int32_t detailBand,
                                             const SharedRef<std::vector<WaterBodyRecord>>& records,
                                             int32_t value)
    : AssetResource(kTypeCode, priority) {
    SharedRef<WaterBodyMeshRequest> request = MakePooledShared<WaterBodyMeshRequestPool>();
    request->squareX = squareX;
    request->squareZ = squareZ;
    request->detailBand = detailBand;
    request->records = records;
    request->value = value;
    request_ = SharedRef<void>(request);
}

SharedRef<AssetResource> WaterBodyMeshResource::Create(
    int32_t priority, int32_t squareX, int32_t squareZ, int32_t detailBand,
    const SharedRef<std::vector<WaterBodyRecord>>& records) {
    return SharedRef<AssetResource>(
        MakePooledShared<WaterBodyMeshResourcePool>(priority, squareX, squareZ, detailBand, records, 64));
}

LoadStatus WaterBodyMeshResource::Poll(Kx9Client*, DefinitionRegistry*) {
    const auto* request = static_cast<const WaterBodyMeshRequest*>(request_.Get());
    if (request == nullptr || !request->records) return LoadStatus::kFailed;
    SetInput(request_);
    return LoadStatus::kReady;
}

SharedRef<AssetJob> WaterBodyMeshResource::CreateJob() {
    return SharedRef<AssetJob>(MakePooledShared<WaterBodyMeshJobPool>());
}

const WaterBodyMeshList* WaterBodyMeshResource::Meshes() const {
    if (State() != kAssetDone || Code() != kAssetResult) return nullptr;
    return static_cast<const WaterBodyMeshList*>(FinalValue().Get());
}

}  // namespace kel

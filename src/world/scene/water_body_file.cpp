// Reading the water body file.
#include "world/scene/water_body_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/diag/kel_exception.h"
#include "core/math/matrix3.h"
#include "core/math/quaternion.h"
#include "core/text/byte_buffer.h"
#include "world/scene/map_square_file.h"

namespace kel {

// Reads a count byte and then that many fixed-layout records, turning tile units into world units
// and the stored axis, turn and flow bytes into rotations. Records and ids gather in local vectors
// and reach the caller's together at the end, so a throw leaves the caller's vectors as they were.
// Both are appended in the same order, which lets a record and its id be matched by index.
void DecodeWaterBodyFile(ByteBuffer& file, std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids,
                         int32_t group, float referenceX, float referenceZ) {
    file.SetPosition(0);
    std::vector<WaterBodyRecord> read;
    std::vector<uint16_t> readIds;
    uint64_t start = 0;
    try {
        const int32_t count = file.ReadU8();
        read.reserve(static_cast<size_t>(count));
        readIds.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // Kept per record so that the error names where the broken record begins, not where
            // the bytes ran out.
            start = file.Position();
            WaterBodyRecord r;
            const int32_t tileX = static_cast<int8_t>(file.ReadU8());
            const int32_t tileZ = static_cast<int8_t>(file.ReadU8());
            const int32_t sizeX = static_cast<int8_t>(file.ReadU8());
            const int32_t sizeZ = static_cast<int8_t>(file.ReadU8());
            r.height = static_cast<float>(static_cast<int16_t>(file.ReadU16()));
            float axis[3];
            for (float& a : axis) a = file.ReadFloat();
            const float turn = file.ReadFloat();
            r.value = file.ReadU16();
            // The signed byte counts fiftieths: 50 becomes 1.0 and -25 becomes -0.5.
            const float flowX = static_cast<float>(static_cast<int8_t>(file.ReadU8())) * 0.02f;
            const float flowZ = static_cast<float>(static_cast<int8_t>(file.ReadU8())) * 0.02f;
            const uint16_t id = file.ReadU16();
            // Tiles are 512 units wide and the centre lies mid-tile: tile 0 gives 256, tile -1
            // gives -256.
            r.centreX = static_cast<float>(tileX * 512 + 256);
            r.centreZ = static_cast<float>(tileZ * 512 + 256);
            r.sizeX = sizeX * 512;
            r.sizeZ = sizeZ * 512;
            const float pi = 3.14159265358979f;
            // The turn is in whole turns, so pi * turn is the half angle a quaternion needs: 0.25
            // gives sine and cosine of 45 degrees, a quarter turn.
            const float sn = std::sin(pi * turn);
            float q[4] = {axis[0] * sn, axis[1] * sn, axis[2] * sn, std::cos(pi * turn)};
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            // A zero, infinite or NaN length leaves the record's identity rotation in place.
            if (length > 0.0f && std::isfinite(length))
                for (int k = 0; k < 4; ++k) r.rotation[k] = q[k] * (1.0f / length);
            r.flowX = flowX;
            r.flowZ = flowZ;
            r.constant = 150;
            // The flow's turn away from the reference direction, about y.
            const float flowLength = std::sqrt(flowX * flowX + flowZ * flowZ);
            // Still water keeps the identity flow rotation, and the division below never sees
            // zero.
            if (flowLength > 0.0f) {
                const float nx = flowX / flowLength, nz = flowZ / flowLength;
                // Rounding can push the dot product just past 1, where acos would return NaN.
                const float t = std::acos(std::clamp(nx * referenceX + nz * referenceZ, -1.0f, 1.0f));
                // r x (n.x, 0, n.z) with r = (rx, 0, rz) lies along y.
                float cy = referenceZ * nx - referenceX * nz;
                float ay = 0.0f;
                if (std::fabs(cy) > 1e-7f) {
                    ay = cy > 0.0f ? 1.0f : -1.0f;
                } else if (t > 1.5f) {
                    ay = 1.0f;  // opposite to the reference: a half turn about y
                }
                // With reference (0, 1) and flow (1, 0), t is pi/2 and ay is 1, giving y = -0.707
                // and w = 0.707, a quarter turn. Flow along the reference leaves ay at 0 and w at
                // 1, the identity.
                Quaternion turnQ{0.0f, ay * std::sin(-t / 2.0f), 0.0f, std::cos(-t / 2.0f)};
                Matrix3 m;
                Matrix3::FromQuaternion(m, turnQ);
                std::memcpy(r.flowRotation, m.m, sizeof r.flowRotation);
            }
            read.push_back(r);
            readIds.push_back(id);
        }
    } catch (const KelException&) {
        KEL_THROW("map square archive %d group %d: water file cut short in the record at offset %llu",
                  kMapSquareArchive, group, static_cast<unsigned long long>(start));
    }
    records.insert(records.end(), read.begin(), read.end());
    ids.insert(ids.end(), readIds.begin(), readIds.end());
}

}  // namespace kel

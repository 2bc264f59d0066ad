// A map square's point-light records and its light file (file 7 of group
// z << 7 | x in archive 5): the record, the waveform type table and the
// shared noise table the waveforms read. Records come from a pool of their
// own and may be released on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

struct ArchiveDescriptor;
class ByteBuffer;
class Kx9Client;

constexpr int32_t kMapSquareLightFile = 7;
// The index texture has blocks for levels 0..3; a light stored on a higher
// level (the level field has 3 bits) lights the top block.
constexpr int32_t kHighestLitLevel = 3;

struct SquareLight {
    static constexpr int32_t kPoolSlots = 1024;

    int32_t level = -1;  // 0..7 as stored
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool allBelow = false;
    bool allAbove = false;
    // One per footprint row: start column << 8 | length.
    std::vector<int32_t> spans;
    int32_t type = -1;
    int32_t waveKind = -1;
    uint32_t colour = 0;  // 0x00RRGGBB
    int32_t radius = 0;   // fine units
    int32_t rows = 0;
    int32_t reach = 0;
    int32_t waveDefinitionId = -1;
    int32_t value = -1;
    int32_t waveSpeed = -1;
    int32_t wavePhase = -1;
    int32_t waveAmplitude = 0;
    int32_t waveBase = 0;
    bool valid = true;

    // Kind, speed, amplitude and base from the type; nothing for type 31 or
    // a type outside the table.
    void ApplyTypeDefaults();
    // `out` placed at (x, y, z) on `level` (-1 keeps the source's).
    static void CopyPlaced(SquareLight& out, const SquareLight& source, float x, float y, float z,
                           int32_t level);
    // Every field the duplicate test compares.
    bool SameAs(const SquareLight& other) const;
    // The lowest and highest level of the index map the light writes.
    int32_t FirstLitLevel() const;
    int32_t LastLitLevel() const;
};

// A new record from the light pool (the heap when the pool is full).
SharedRef<SquareLight> MakeSquareLight();

// 2,048 doubles of waveform 3, made once and then only read.
class LightNoiseTable {
public:
    static void Ensure();
    static void Fill();
    static const double* Get();
};

struct SquareLightList {
    std::vector<SharedRef<SquareLight>> lights;

    // Appends the file's valid, distinct lights. Throws KelException naming
    // the group and the offset where the bytes end early; the list is then
    // left as it was.
    static void Decode(ByteBuffer& file, SquareLightList& list, int32_t group);
    // Fetches and decodes file 7 of the square. A missing or damaged file
    // empties the list and answers failed (a damaged one logs a line).
    static LoadStatus Load(SquareLightList& list, Kx9Client* cache, const ArchiveDescriptor* archive,
                           int32_t squareX, int32_t squareZ);
};

}  // namespace kel

// The renderer's two definition tables read from the cache: the material
// records (one file a material in group 0 of the material archive) and the
// process-wide texture definitions (one file a texture in group 0 of the
// texture archive). Both are built once, when their group is present.
// Multi-byte values are big-endian. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/texture/material_settings_block.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class ArchiveTable;
class Kx9Client;

// A material file as stored; the modes are indexes into their enumerations.
struct MaterialFileRecord {
    bool loaded = false;
    int32_t id = -1;
    uint8_t format = 0;
    int32_t size = 64;
    bool flagA[5] = {false, false, false, false, false};
    int32_t idA1 = -1;
    int32_t idA2 = -1;
    int32_t reservedId = -1;
    bool flagB1 = false;
    bool flagH0 = false;
    float valueB1 = 0.0f;
    bool blockC = false;
    int32_t c1 = 0;
    int32_t c2 = 0;
    uint32_t wordC = 0;
    uint32_t c3 = 0;
    uint32_t c5 = 0;
    bool flagC4 = false;
    bool flagC6 = false;
    bool flagC7 = false;
    uint8_t c8 = 0;
    uint8_t c9 = 0;
    bool flagN = false;
    int32_t idN[3] = {-1, -1, -1};
    int32_t sizeN[3] = {0, 0, 0};
    float valueN4 = 1.0f;
    uint32_t wordN5 = 0;
    float valueN6 = 32.0f;
    float valueN7 = 5.0f;
    float valueN8 = 0.03f;
    uint8_t modeD = 0;  // of 3
    float angleE1 = 0.0f;
    float angleE2 = 0.0f;
    bool flagF0 = false;
    bool flagF1 = true;
    bool flagF2 = true;
    float valueF3 = 0.0f;
    float valueF4 = 1.0f;
    float valueF5 = 0.0f;
    float valueF6 = 1.0f;
    float valueF7 = 0.0f;
    uint8_t modeG = 1;  // of 4
    uint8_t modeH = 0;  // of 2
    uint32_t h1 = 255;
    uint8_t modeJ1 = 0;  // of 4
    uint8_t modeJ2 = 0;  // of 4
    uint16_t slotIndex = 0;
};

// Reads one material file (byte 0 the format: 0, else the second layout).
// False with `error` set on a file too short for what its flags announce, or
// on a mode byte past its enumeration; `out` is then not to be used.
bool DecodeMaterialFile(const uint8_t* bytes, size_t size, MaterialFileRecord& out, std::string* error);

// The settings blocks' view of a decoded material.
MaterialDefinition ToMaterialDefinition(const MaterialFileRecord& record);

struct TextureDefinition {
    bool loaded = false;
    int32_t index = -1;
    int32_t sourceId = -1;
    int32_t width = 64;
    int32_t height = 64;
    uint8_t modeA = 2;  // of 4
    uint8_t modeB = 1;  // of 4
    bool flagA = false;
    bool flagB = false;
};

// Reads one texture definition's opcode list. False (the definition stays
// not loaded) on an unknown opcode, a mode past its enumeration or a list
// cut short.
bool DecodeTextureDefinition(const uint8_t* bytes, size_t size, TextureDefinition& out, std::string* error);

// The texture definitions of the process, one a texture id; shared by every
// renderer. `count` is published once the table is built.
struct TextureDefinitionTable {
    std::vector<TextureDefinition> entries;
    int32_t count = 0;
    bool built = false;

    static TextureDefinitionTable& Process();
};

// What the tables' loading asks of the update client; tests answer from memory.
class DefinitionGroupSource {
public:
    virtual ~DefinitionGroupSource() = default;
    // Whether the whole group is held; asks for it (urgent) while not.
    virtual LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group) = 0;
    // The group's file limit from the archive's index.
    virtual uint32_t GroupFileLimit(uint32_t archive, uint32_t group) = 0;
    virtual LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group,
                                   uint32_t file) = 0;
};

class Kx9DefinitionGroupSource final : public DefinitionGroupSource {
public:
    Kx9DefinitionGroupSource(Kx9Client& client, ArchiveTable& table) : client_(client), table_(table) {}
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group) override;
    uint32_t GroupFileLimit(uint32_t archive, uint32_t group) override;
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group,
                           uint32_t file) override;

private:
    Kx9Client& client_;
    ArchiveTable& table_;
};

constexpr uint32_t kMaterialArchive = 26;
constexpr uint32_t kTextureDefinitionArchive = 29;

// The material table from group 0 once the group is held: false (nothing
// changed) while it is not. A file not ready or damaged keeps its id empty;
// a damaged one is logged. `loadedCount` gets the files that decoded; with
// `decoded` the decoded files themselves (n + 1 records, the last unused).
bool LoadMaterialTable(DefinitionGroupSource& source, MaterialDefinitionTable& table, int32_t& loadedCount,
                       std::vector<MaterialFileRecord>* decoded = nullptr);
// The same for the texture definitions into `table` (built, count published).
bool LoadTextureDefinitionTable(DefinitionGroupSource& source, TextureDefinitionTable& table);

}  // namespace kel

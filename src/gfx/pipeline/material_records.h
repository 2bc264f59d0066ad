// Not built yet: the renderer's material records. A record names the texture
// a material draws with and two bytes its users copy; the renderer fills the
// table when it comes. Until then the table is empty and nothing is drawn
// with it.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct MaterialRecord {
    bool defined = false;
    int32_t textureId = -1;
    uint8_t byteA = 0;
    uint8_t byteB = 0;
};

// Main thread only.
struct MaterialRecordTable {
    std::vector<MaterialRecord> records;
    MaterialRecord defaultRecord;

    bool HasRecords() const { return !records.empty(); }
    // The id's record; -1, an id past the table or an undefined record give
    // the default one.
    const MaterialRecord& Get(int32_t id) const {
        if (id < 0 || static_cast<size_t>(id) >= records.size() || !records[static_cast<size_t>(id)].defined)
            return defaultRecord;
        return records[static_cast<size_t>(id)];
    }
};

}  // namespace kel

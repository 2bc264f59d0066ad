// The client's fixed table of archives.
#include "cache/client/archive_table.h"

#include <cassert>

#include "gl/device/gl_device.h"

namespace kel {

// Builds the client's archive table from a constant list of rows and owns the descriptors in it.
// RegisterArchives picks a Register form for each row, and both forms reach Add, which applies the
// allow-list, creates the descriptor and puts it at index id. Register then fills in the fields
// its form takes and leaves the rest at their defaults. The table deletes its descriptors when it
// goes, so pointers handed out through `out` must not outlive it.
ArchiveTable::~ArchiveTable() {
    for (ArchiveDescriptor* d : descriptors) delete d;
}

// Returns null and leaves `out` untouched when the allow-list refuses the id; the Register forms
// then write nothing.
ArchiveDescriptor* ArchiveTable::Add(ArchiveDescriptor*& out, uint32_t id) {
    assert(id < kArchiveSlots);
    // An id past the end of a non-empty list is refused too: with the bytes {1, 0, 1}, ids 0 and 2
    // pass while 1 and 3 do not.
    if (!allowList.Empty() && (id >= allowList.Size() || allowList[id] == 0)) return nullptr;
    auto* d = new ArchiveDescriptor();
    d->id = id;
    while (descriptors.Size() <= id) descriptors.PushBack(nullptr);
    // The slot is null on a first registration. Registering an id again frees the earlier
    // descriptor, so pointers to it go stale.
    delete descriptors[id];
    descriptors[id] = d;
    if (static_cast<int32_t>(id) > highestId) highestId = static_cast<int32_t>(id);
    out = d;
    return d;
}

void ArchiveTable::Register(ArchiveDescriptor*& out, uint32_t id, uint8_t priority, int32_t param,
                            uint8_t tableFlag, ArchiveTransform transform, uint8_t kind) {
    if (ArchiveDescriptor* d = Add(out, id)) {
        d->defaultPriority = priority;
        d->param = param;
        d->tableFlag = tableFlag;
        d->transform = transform;
        d->kind = kind;
    }
}

// param and tableFlag keep their defaults here, 99 and 0.
void ArchiveTable::Register(ArchiveDescriptor*& out, uint32_t id, uint8_t priority,
                            ArchiveTransform transform, uint8_t viaHttp, uint8_t kind) {
    if (ArchiveDescriptor* d = Add(out, id)) {
        d->defaultPriority = priority;
        d->transform = transform;
        d->viaHttp = viaHttp;
        d->kind = kind;
    }
}

void ArchiveTable::Register(ArchiveDescriptor*& out, uint32_t id, uint8_t priority,
                            ArchiveTransform transform) {
    if (ArchiveDescriptor* d = Add(out, id)) {
        d->defaultPriority = priority;
        d->transform = transform;
        d->tableFlag = 1;
    }
}

ArchiveTable* RegisterArchives(const GlDevice* device) {
    struct Row {
        uint32_t id;
        uint8_t priority;
        int32_t param;
        uint8_t tableFlag;
        uint8_t transform;
        uint8_t viaHttp;
        uint8_t kind;
    };
    // A null device counts as having neither compression, which leaves rows 52 and 55 at priority
    // 3.
    const uint8_t dxt = device != nullptr && device->hasDxtCompression ? 2 : 3;
    const uint8_t etc2 = device != nullptr && device->hasEtc2Compression ? 2 : 3;
    const Row rows[] = {
        {1, 0, 99, 0, 0, 0, 1},  {2, 0, 16, 1, 0, 0, 1},     {3, 0, 11, 1, 0, 0, 1},
        {5, 0, 99, 0, 0, 0, 1},  {8, 2, 15, 0, 0, 0, 2},     {10, 0, 99, 0, 0, 0, 1},
        {12, 0, 10, 1, 0, 0, 1}, {13, 0, 13, 0, 0, 0, 1},    {14, 3, 99, 0, 0, 0, 1},
        {16, 0, 99, 1, 0, 0, 1}, {17, 0, 99, 1, 0, 0, 1},    {18, 0, 99, 1, 0, 0, 1},
        {19, 0, 99, 1, 0, 0, 1}, {20, 0, 99, 1, 0, 0, 1},    {21, 0, 99, 1, 0, 0, 1},
        {22, 0, 99, 1, 0, 0, 1}, {23, 2, 99, 1, 0, 0, 1},    {24, 0, 99, 1, 0, 0, 1},
        {25, 0, 99, 1, 0, 0, 1}, {26, 0, 99, 0, 0, 0, 1},    {27, 0, 99, 0, 0, 0, 1},
        {28, 0, 14, 0, 0, 0, 1}, {29, 0, 99, 0, 0, 0, 1},    {40, 3, 99, 0, 0, 1, 1},
        {41, 1, 99, 1, 0, 0, 1}, {42, 0, 99, 1, 0, 0, 1},    {47, 1, 99, 0, 0, 0, 2},
        {48, 1, 99, 0, 0, 0, 1}, {49, 0, 99, 1, 0, 0, 1},    {52, dxt, 99, 0, 2, 0, 1},
        {54, 2, 99, 0, 3, 0, 1}, {55, etc2, 99, 0, 4, 0, 1}, {56, 1, 99, 0, 0, 0, 1},
    };
    auto* table = new ArchiveTable();
    for (const Row& r : rows) {
        ArchiveDescriptor* d = nullptr;
        // Only row 40 takes this form. It cannot pass param or tableFlag, but that row's 99 and 0
        // equal the defaults.
        if (r.viaHttp) {
            table->Register(d, r.id, r.priority, static_cast<ArchiveTransform>(r.transform), r.viaHttp,
                            r.kind);
        } else {
            table->Register(d, r.id, r.priority, r.param, r.tableFlag,
                            static_cast<ArchiveTransform>(r.transform), r.kind);
        }
    }
    // The table comes from new and belongs to the caller.
    return table;
}

}  // namespace kel

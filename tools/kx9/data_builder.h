// Builds what the update server serves from a folder of source files: per
// archive an index container and one container per group, and the signed
// master index. Served items are keyed the way requests name them: archive
// 255 group 255 is the master index, archive 255 group a the index of a.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "kx9/container_writer.h"
#include "kx9/index_writer.h"

namespace kel::kx9peer {

struct SourceGroup {
    uint32_t id = 0;
    std::string name;  // empty: no name hash
    std::map<uint32_t, Bytes> files;  // file id -> bytes
    // An image set: images[i][k] is level k of image i as PNG bytes. The group
    // is then one file (id 0) holding the image-set form.
    std::vector<std::vector<Bytes>> images;
    // A name hash given as a number, for groups found by a computed key
    // rather than a name; used when `name` is empty.
    std::optional<int32_t> nameHash{};
};

struct SourceArchive {
    uint32_t id = 0;
    std::vector<SourceGroup> groups;  // any order
};

struct BuildOptions {
    int groupType = -1;  // container type 0..3 for every group; -1 cycles by group id
    int indexType = 2;   // container type of the archive indexes
    uint32_t chunks = 1;
    int32_t revision = 1;      // archive index revision, also its master entry version
    int32_t groupVersion = 1;  // version of every group
    bool sizes = false;
    bool extra = false;
    uint32_t masterValue1 = 0;
    uint32_t masterValue2 = 0;
};

using ServedKey = std::pair<uint32_t, uint32_t>;  // (archive, group)
using ServedData = std::map<ServedKey, Bytes>;

inline constexpr uint32_t kIndexArchive = 255;

// Reads <root>/<archive>/<group>: a file is a one-file group (file id 0); a
// folder holds files named by their file ids. A group named "<id>-<name>"
// carries the name's hash. A folder of files named "<image>_<level>.png"
// (both counted from 0, without gaps) is an image-set group.
std::vector<SourceArchive> ReadSourceFolder(const std::string& root);

ServedData BuildData(const std::vector<SourceArchive>& archives, const BuildOptions& options, EVP_PKEY* key);

// Writes every served item as <out>/<archive>/<group>, and reads them back.
void WriteServedData(const ServedData& data, const std::string& out);
ServedData ReadServedData(const std::string& dir);

// The unpacked form of a group before it goes into its container.
Bytes GroupPayload(const SourceGroup& group, uint32_t chunks);

}  // namespace kel::kx9peer

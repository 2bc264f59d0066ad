// Source folder reading, group and index packing, and the served-data folder.
#include "kx9/data_builder.h"

#include "kx9/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace kel::kx9peer {

namespace fs = std::filesystem;

namespace {

// Turns a source tree into served bytes held in a map keyed by archive and group, and moves such
// maps to and from disk as archive/group paths. ReadSourceFolder loads the groups, and BuildData
// packs each through GroupPayload and EncodeContainer. Checksums flow upward: a group's container
// is hashed into its archive's index, and the packed index into the master index, so each layer
// must be final before the next is built. Folder entries whose names are not ids are passed over.
bool ParseId(const std::string& text, uint32_t& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && !text.empty();
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) KEL_THROW("%s: cannot read it", path.c_str());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to a stream that did not open leaves it
    // failed.
    if (!out) KEL_THROW("%s: cannot write it", path.c_str());
}

ContainerType TypeOf(int type, uint32_t groupId) {
    // Any negative type spreads groups over the four container types by id, so group 6 gets type
    // 2, gzip.
    int t = type < 0 ? static_cast<int>(groupId % 4) : type;
    if (t > 3) KEL_THROW("builder: container type %d, 0 to 3 allowed", t);
    return static_cast<ContainerType>(t);
}

// "<image>_<level>.png" names one level of an image-set group.
bool ParseImageName(const std::string& name, uint32_t& image, uint32_t& level) {
    size_t sep = name.find('_');
    if (sep == std::string::npos || name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    // The name must be digits, an underscore and digits before the extension: 3_1.png is image 3,
    // level 1. An underscore cannot lie within .png, so the second length never drops below zero,
    // and an empty part is refused by ParseId.
    return ParseId(name.substr(0, sep), image) &&
           ParseId(name.substr(sep + 1, name.size() - 4 - sep - 1), level);
}

void ReadImageSet(const fs::path& dir, SourceGroup& group) {
    // Folder iteration has no fixed order, so the files are sorted through these maps before gaps
    // are looked for.
    std::map<uint32_t, std::map<uint32_t, Bytes>> levels;
    for (const fs::directory_entry& f : fs::directory_iterator(dir)) {
        uint32_t image, level;
        if (f.is_regular_file() && ParseImageName(f.path().filename().string(), image, level))
            levels[image][level] = ReadFile(f.path());
    }
    for (auto& [image, byLevel] : levels) {
        // Images must run 0, 1, 2 without gaps, because only their position in the vector is kept.
        // With images 0 and 2, the second pass finds size 1 and reports image 1 as missing. Levels
        // follow the same rule below.
        if (image != group.images.size())
            KEL_THROW("%s: image %zu missing", dir.c_str(), group.images.size());
        std::vector<Bytes> chain;
        for (auto& [level, bytes] : byLevel) {
            if (level != chain.size())
                KEL_THROW("%s: level %zu of image %u missing", dir.c_str(), chain.size(), image);
            chain.push_back(std::move(bytes));
        }
        group.images.push_back(std::move(chain));
    }
}

}  // namespace

std::vector<SourceArchive> ReadSourceFolder(const std::string& root) {
    std::vector<SourceArchive> archives;
    if (!fs::is_directory(root)) KEL_THROW("%s: not a folder of archives", root.c_str());
    for (const fs::directory_entry& a : fs::directory_iterator(root)) {
        SourceArchive archive;
        if (!a.is_directory() || !ParseId(a.path().filename().string(), archive.id)) continue;
        for (const fs::directory_entry& g : fs::directory_iterator(a.path())) {
            std::string name = g.path().filename().string();
            size_t dash = name.find('-');
            SourceGroup group;
            // Without a dash, substr takes the whole name. With one, the split is at the first
            // dash, so 12-a-b is group 12 named a-b.
            if (!ParseId(name.substr(0, dash), group.id)) continue;
            if (dash != std::string::npos) group.name = name.substr(dash + 1);
            if (g.is_directory()) {
                // The folder is read twice, first for image levels and then for numbered files.
                // Names that fit neither form are ignored, but a folder that yields both kinds, or
                // nothing, is an error.
                ReadImageSet(g.path(), group);
                for (const fs::directory_entry& f : fs::directory_iterator(g.path())) {
                    uint32_t fileId;
                    if (f.is_regular_file() && ParseId(f.path().filename().string(), fileId))
                        group.files[fileId] = ReadFile(f.path());
                }
                if (!group.images.empty() && !group.files.empty())
                    KEL_THROW("%s: image levels and numbered files in one group", g.path().c_str());
                if (group.files.empty() && group.images.empty())
                    KEL_THROW("%s: a group folder without files", g.path().c_str());
            } else {
                // A plain file becomes a group whose single file has id 0.
                group.files[0] = ReadFile(g.path());
            }
            archive.groups.push_back(std::move(group));
        }
        archives.push_back(std::move(archive));
    }
    return archives;
}

Bytes GroupPayload(const SourceGroup& group, uint32_t chunks) {
    if (!group.images.empty()) return EncodeImageSet(group.images);
    // A lone file is served as its bare bytes, and the chunk setting has no effect on it.
    if (group.files.size() == 1) return group.files.begin()->second;
    std::vector<Bytes> files;
    for (const auto& [id, bytes] : group.files) files.push_back(bytes);
    return EncodeServerGroup(files, chunks);
}

ServedData BuildData(const std::vector<SourceArchive>& archives, const BuildOptions& options, EVP_PKEY* key) {
    ServedData served;
    std::vector<MasterEntry> master;
    std::vector<const SourceArchive*> sorted;
    for (const SourceArchive& a : archives) sorted.push_back(&a);
    // Archives must be handled in rising id order, as the duplicate check and the growth of the
    // master list depend on it. Pointers are sorted so that the input stays untouched and is not
    // copied.
    std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->id < y->id; });
    for (const SourceArchive* archive : sorted) {
        if (archive->id >= kIndexArchive) KEL_THROW("builder: archive %u, ids stop at 254", archive->id);
        // After archive n the master list has n + 1 entries, so a size above the next id can only
        // mean the same id again.
        if (!master.empty() && master.size() > archive->id)
            KEL_THROW("builder: archive %u twice", archive->id);
        uint8_t flags = kIndexDigests | (options.sizes ? kIndexSizes : 0) | (options.extra ? kIndexExtra : 0);
        std::vector<IndexGroup> groups;
        for (const SourceGroup& g : archive->groups) {
            // Requests carry only the low 24 bits of a group in their key.
            if (g.id > 0xFFFFFFu) KEL_THROW("builder: archive %u group %u above 2^24", archive->id, g.id);
            Bytes payload = GroupPayload(g, options.chunks);
            Bytes container = EncodeContainer(TypeOf(options.groupType, g.id), payload);
            IndexGroup entry;
            entry.id = g.id;
            if (!g.name.empty()) {
                entry.nameHash = NameHash(g.name);
                // The flag is set for the whole index as soon as one group has a name or a ready
                // hash; a name takes precedence over the hash.
                flags |= kIndexNames;
            } else if (g.nameHash) {
                entry.nameHash = *g.nameHash;
                flags |= kIndexNames;
            }
            // The checksum and digest cover the packed container with its header, exactly the
            // bytes that are served, so they are taken before the container is moved into the map
            // below.
            entry.crc = Crc32(container);
            entry.digest = Whirlpool(container);
            entry.version = options.groupVersion;
            // These ids come from the same map, in the same order, as the files GroupPayload
            // joins, which keeps each id matched to its data.
            for (const auto& [id, bytes] : g.files) entry.fileIds.push_back(id);
            // An image set is a single payload, so it is listed as one file with id 0.
            if (!g.images.empty()) entry.fileIds = {0};
            entry.unpackedSize = static_cast<uint32_t>(payload.size());
            entry.packedSize = static_cast<uint32_t>(container.size());
            entry.extra = entry.crc ^ 0x5a5a5a5au;
            groups.push_back(std::move(entry));
            served[{archive->id, g.id}] = std::move(container);
        }
        // Groups arrive in folder order and are put in id order before the index is encoded.
        std::sort(groups.begin(), groups.end(), [](auto& x, auto& y) { return x.id < y.id; });
        // Passing 0 as the group id means a negative index type comes out as type 0, stored.
        Bytes index = EncodeContainer(TypeOf(options.indexType, 0),
                                      EncodeArchiveIndex(options.revision, flags, groups));
        // Skipped ids are filled with default entries: with archives 0 and 3, the list grows from
        // 1 to 4 and entries 1 and 2 stay blank.
        master.resize(archive->id + 1);
        MasterEntry& m = master[archive->id];
        m.crc = Crc32(index);
        m.version = static_cast<uint32_t>(options.revision);
        m.value1 = options.masterValue1;
        m.value2 = options.masterValue2;
        m.digest = Whirlpool(index);
        served[{kIndexArchive, archive->id}] = std::move(index);
    }
    // The master index comes last because it holds the checksum and digest of every archive index.
    served[{kIndexArchive, kIndexArchive}] = EncodeMasterIndex(master, key);
    return served;
}

void WriteServedData(const ServedData& data, const std::string& out) {
    for (const auto& [key, bytes] : data) {
        fs::path dir = fs::path(out) / std::to_string(key.first);
        // An existing folder is accepted, and files already in it under other names stay there.
        fs::create_directories(dir);
        WriteFile(dir / std::to_string(key.second), bytes);
    }
}

ServedData ReadServedData(const std::string& dir) {
    ServedData data;
    if (!fs::is_directory(dir)) KEL_THROW("%s: not a folder of served data", dir.c_str());
    for (const fs::directory_entry& a : fs::directory_iterator(dir)) {
        uint32_t archive;
        if (!a.is_directory() || !ParseId(a.path().filename().string(), archive)) continue;
        for (const fs::directory_entry& g : fs::directory_iterator(a.path())) {
            uint32_t group;
            if (g.is_regular_file() && ParseId(g.path().filename().string(), group))
                data[{archive, group}] = ReadFile(g.path());
        }
    }
    // The master index is the one item that must be present; the other entries are taken as found,
    // without checking them against it.
    if (!data.count({kIndexArchive, kIndexArchive})) KEL_THROW("%s: no master index (255/255)", dir.c_str());
    return data;
}

}  // namespace kel::kx9peer

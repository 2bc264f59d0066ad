// Reading the JSON source of a game-data set and writing it out as the folder
// the kx9 data builder reads.
#include "gamedata/game_data_source.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gamedata/animation_encoders.h"
#include "gamedata/bitmap_fonts.h"
#include "gamedata/definition_encoders.h"
#include "gamedata/image_encoders.h"
#include "gamedata/interface_encoder.h"
#include "gamedata/map_square_encoder.h"
#include "gamedata/scenery_file_encoder.h"
#include "gamedata/model_encoder.h"
#include "gamedata/record_encoders.h"
#include "gamedata/record_type_encoders.h"
#include "gamedata/particle_encoders.h"
#include "gamedata/script_groups.h"
#include "gamedata/square_lighting_encoder.h"
#include "gamedata/sound_encoder.h"
#include "gamedata/texture_encoders.h"
#include "gamedata/world_map_encoder.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

// EncodeFile counts these keys and then picks an encoder by its own chain of tests, so a new key
// needs an entry here and a branch there. A key listed here alone falls through to the last branch
// and fails in Fill. Record kinds are counted apart, from kDefinitionRecordKeys.
const char* const kContentKeys[] = {"opcodes", "definition", "dbindex", "font",   "startup",
                                    "hex",     "text",       "fill",    "sprite", "png", "interface",
                                    "particleEmitter", "particleEffector"};

// Filler bytes from a small xorshift, so a data set is the same on every build.
kx9peer::Bytes Fill(const Json::Value& fill) {
    // The object test has to come first, because JsonCpp treats looking up a name in a string or
    // number as an error.
    if (!fill.isObject() || !fill["size"].isIntegral()) throw SourceError("fill: expected {\"size\": n, \"seed\": s}");
    // A xorshift never leaves state 0, so the + 1 matters: seed 0 starts from 1. The multiplier is
    // odd, so different seeds give different start states.
    uint64_t state = fill.get("seed", 1).asUInt64() * 0x9E3779B97F4A7C15ull + 1;
    kx9peer::Bytes out(fill["size"].asUInt());
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each step of the state yields one byte, taken from bits 24 to 31.
        b = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

// Replaces a file that is already there; the folder must exist. A failed open leaves the stream in
// its fail state, so the one test after the write reports that case too.
void WriteFile(const fs::path& path, const kx9peer::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw SourceError("cannot write " + path.string());
}

// Group 7 becomes "7" without a name and "7-login" with the name "login".
std::string GroupName(const kx9peer::SourceGroup& group) {
    return group.name.empty() ? std::to_string(group.id) : std::to_string(group.id) + "-" + group.name;
}

}  // namespace

// Encodes one file in three steps: check that a single content key is present, run its encoder,
// then apply the optional truncate and append edits. The archive and group numbers matter only to
// start-up records.
kx9peer::Bytes EncodeFile(const Json::Value& file, uint32_t archive, uint32_t group) {
    // Keys are counted by presence, whatever their value. A file with both "item" and "hex" counts
    // 2, one with neither kind of key counts 0, and both are refused. Since one key is left after
    // the check, the order of the branches below does not affect the result.
    int contents = 0;
    for (const char* key : kContentKeys) contents += file.isMember(key) ? 1 : 0;
    const char* record = nullptr;
    for (const char* key : kDefinitionRecordKeys)
        if (file.isMember(key)) record = key, ++contents;
    if (contents != 1)
        throw SourceError(
            "a file needs exactly one of opcodes, definition, dbindex, font, startup, hex, text, fill, sprite, png, "
            "interface, particleEmitter, particleEffector or a record kind");
    kx9peer::Bytes out;
    if (record != nullptr) {
        out = EncodeDefinitionRecord(record, file[record]);
    } else if (file.isMember("opcodes")) {
        out = EncodeOpcodeStream(file["opcodes"]);
    } else if (file.isMember("definition")) {
        out = EncodeDefinition(file["definition"]);
    } else if (file.isMember("dbindex")) {
        out = EncodeDbIndex(file["dbindex"]);
    } else if (file.isMember("font")) {
        out = EncodeFontMetrics(file["font"]);
    } else if (file.isMember("startup")) {
        // The group number is passed on as well, so a start-up record cannot be encoded without
        // knowing the group it sits in. The message spells out the archive number, so it has to be
        // kept in step with kStartupArchive.
        if (archive != kStartupArchive) throw SourceError("start-up records belong to archive 28");
        out = EncodeStartupRecord(static_cast<int32_t>(group), file["startup"]);
    } else if (file.isMember("sprite")) {
        out = EncodeSpriteSource(file["sprite"]);
    } else if (file.isMember("png")) {
        out = EncodePngSource(file["png"]);
    } else if (file.isMember("hex")) {
        PutField(out, "hex", file["hex"]);
    } else if (file.isMember(kParticleEmitterKey)) {
        out = EncodeParticleEmitter(file[kParticleEmitterKey]);
    } else if (file.isMember(kParticleEffectorKey)) {
        out = EncodeParticleEffector(file[kParticleEffectorKey]);
    } else if (file.isMember("interface")) {
        out = EncodeInterfaceComponent(file["interface"]);
    } else if (file.isMember("text")) {
        const std::string text = file["text"].asString();
        out.assign(text.begin(), text.end());
    } else {
        out = Fill(file["fill"]);
    }
    // Cuts bytes off the end: 10 bytes with truncate 4 leave 6, and truncate 12 leaves none.
    // Without the comparison the unsigned subtraction would wrap to a huge size.
    if (file.isMember("truncate")) {
        size_t n = file["truncate"].asUInt();
        out.resize(out.size() > n ? out.size() - n : 0);
    }
    // Runs after truncate, so the two together can replace the tail of an encoded record.
    if (file.isMember("append")) PutField(out, "hex", file["append"]);
    return out;
}

// The groups come back in ascending order with no id twice, whatever their order in the JSON.
kx9peer::SourceArchive ReadArchiveSource(const Json::Value& archive, uint32_t id) {
    kx9peer::SourceArchive out;
    out.id = id;
    const Json::Value& groups = archive["groups"];
    if (!groups.isArray()) throw SourceError("expected {\"groups\": [...]}");
    for (const auto& g : groups) {
        std::vector<uint32_t> ids;
        // Both ends are included: [5, 7] gives groups 5, 6 and 7, while [7, 5] gives none. When
        // "ids" is present, "id" is not read.
        if (g.isMember("ids")) {
            const Json::Value& range = g["ids"];
            if (!range.isArray() || range.size() != 2) throw SourceError("ids: expected [first, last]");
            for (uint32_t i = range[0].asUInt(); i <= range[1].asUInt(); ++i) ids.push_back(i);
        } else {
            if (!g["id"].isIntegral()) throw SourceError("a group needs an id");
            ids.push_back(g["id"].asUInt());
        }
        // Groups of a range share their name and source, but the content is encoded again for each
        // one because the group id can change the result.
        for (uint32_t groupId : ids) {
            kx9peer::SourceGroup group;
            group.id = groupId;
            group.name = g.get("name", "").asString();
            try {
                if (g.isMember("files")) {
                    for (const auto& f : g["files"]) {
                        if (!f["id"].isIntegral()) throw SourceError("a file needs an id");
                        group.files[f["id"].asUInt()] = EncodeFile(f, id, groupId);
                    }
                } else {
                    // Without "files" the group object itself describes file 0, its content key
                    // standing beside "id". It is copied because the seed may be changed for each
                    // group.
                    Json::Value content = g;
                    // A run of filler groups differs by group.
                    if (content.isMember("fill") && g.isMember("ids"))
                        content["fill"]["seed"] = content["fill"].get("seed", 1).asUInt() * 1000 + groupId;
                    // With "ids", seed 2 becomes 2005 for group 5 and a missing seed becomes 1005.
                    // A group given by a plain "id" keeps its seed as written.
                    group.files[0] = EncodeFile(content, id, groupId);
                }
            } catch (const SourceError& e) {
                // Adds the group to the message, and ReadGameDataSource puts the path before that.
                // Other exception types pass through without either prefix.
                throw SourceError("group " + std::to_string(groupId) + ": " + e.what());
            }
            out.groups.push_back(std::move(group));
        }
    }
    std::sort(out.groups.begin(), out.groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
    // Sorting has put equal ids side by side, so comparing neighbours is enough: 3, 1, 3 becomes
    // 1, 3, 3 and the last pair is caught.
    for (size_t i = 1; i < out.groups.size(); ++i)
        if (out.groups[i].id == out.groups[i - 1].id)
            throw SourceError("group " + std::to_string(out.groups[i].id) + " is given twice");
    return out;
}

// Reads the numbered JSON files first, then lets the Add functions work on the same list from the
// same folder. Subfolders are not searched for JSON files here.
std::vector<kx9peer::SourceArchive> ReadGameDataSource(const std::string& dir) {
    std::vector<kx9peer::SourceArchive> archives;
    if (!fs::is_directory(dir)) throw SourceError(dir + " is not a folder of <archive>.json files");
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".json") continue;
        const std::string stem = path.stem().string();
        // Digits only, since std::stoul below would also accept a sign or stop quietly at trailing
        // text, as in "12old".
        if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos)
            throw SourceError(path.string() + ": the file name must be an archive number");
        std::ifstream in(path);
        Json::Value root;
        Json::CharReaderBuilder reader;
        std::string errors;
        // A file that cannot be opened reads as empty, which the parser also rejects.
        if (!Json::parseFromStream(reader, in, &root, &errors))
            throw SourceError(path.string() + ": " + errors);
        try {
            archives.push_back(ReadArchiveSource(root, static_cast<uint32_t>(std::stoul(stem))));
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
    }
    AddScriptGroups(dir, archives);
    AddTextureGroups(dir, archives);
    AddBitmapFontGroups(dir, archives);
    AddMapGroups(dir, archives);
    AddSquareLightingGroups(dir, archives);
    AddSceneryGroups(dir, archives);
    AddWorldMapGroups(dir, archives);
    AddModelGroups(dir, archives);
    AddAnimationGroups(dir, archives);
    AddSoundGroups(dir, archives);
    // Directory order is unspecified, so this sort is what fixes the archive order. It comes after
    // the Add calls so that an archive added by them is placed too.
    std::sort(archives.begin(), archives.end(),
              [](const kx9peer::SourceArchive& a, const kx9peer::SourceArchive& b) { return a.id < b.id; });
    return archives;
}

std::vector<kx9peer::SourceArchive> DefaultGameData() {
    return ReadGameDataSource(kel::gamedata::kDefaultDataDir);
}

// A group takes one of three shapes on disk: a folder of images, a single plain file, or a folder
// of files named by id. Nothing is removed beforehand, so entries left from an earlier run stay.
void WriteBuildFolder(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out) {
    for (const auto& archive : archives) {
        fs::path dir = fs::path(out) / std::to_string(archive.id);
        fs::create_directories(dir);
        for (const auto& group : archive.groups) {
            fs::path path = dir / GroupName(group);
            // Images take precedence: a group that has them does not get its files written.
            if (!group.images.empty()) {
                // An image set: <image>_<level>.png, as kx9-build-data reads it.
                fs::create_directories(path);
                for (size_t i = 0; i < group.images.size(); ++i)
                    for (size_t k = 0; k < group.images[i].size(); ++k)
                        WriteFile(path / (std::to_string(i) + "_" + std::to_string(k) + ".png"), group.images[i][k]);
                continue;
            }
            // The plain form has no place for a file id, so it is kept for a lone file 0. A lone
            // file 3 still gets a folder, with "3" inside.
            if (group.files.size() == 1 && group.files.begin()->first == 0) {
                WriteFile(path, group.files.begin()->second);
                continue;
            }
            fs::create_directories(path);
            for (const auto& [fileId, bytes] : group.files) WriteFile(path / std::to_string(fileId), bytes);
        }
    }
}

// Each seed is a selector byte followed by file 0 of a font or start-up group; groups without a
// file 0 are passed over.
void WriteRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out) {
    fs::create_directories(out);
    for (const auto& archive : archives) {
        for (const auto& group : archive.groups) {
            auto file = group.files.find(0);
            if (file == group.files.end()) continue;
            // 0xFF marks a group that gives no seed, so no real selector may have that value.
            uint8_t selector = 0xFF;
            std::string name;
            if (archive.id == kFontArchive) {
                selector = kFontSeedSelector;
                name = "font_" + std::to_string(group.id);
            } else if (archive.id == kStartupArchive) {
                // The selector is the position in kStartupGroups plus one, 1 to 8, so reordering
                // that table changes the seeds. A start-up group not in the table keeps 0xFF and
                // is skipped.
                for (uint8_t i = 0; i < 8; ++i)
                    if (kStartupGroups[i] == group.id) selector = static_cast<uint8_t>(i + 1);
                name = "startup_" + std::to_string(group.id);
            }
            if (selector == 0xFF) continue;
            // The braces make a one-byte buffer holding the selector; parentheses would make one
            // of that many zero bytes.
            kx9peer::Bytes seed{selector};
            seed.insert(seed.end(), file->second.begin(), file->second.end());
            WriteFile(fs::path(out) / name, seed);
        }
    }
}

// Unlike WriteRecordSeeds, this takes every file of a matching group and is driven by the
// kTypedSeedTargets table. A target's folder is created even when no archive matches it.
void WriteTypedRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out) {
    for (const TypedSeedSource& source : kTypedSeedTargets) {
        const fs::path dir = fs::path(out) / source.target;
        fs::create_directories(dir);
        for (const auto& archive : archives) {
            if (archive.id != source.archive) continue;
            for (const auto& group : archive.groups) {
                // A negative group in the table stands for all groups of the archive.
                if (source.group >= 0 && group.id != source.group) continue;
                for (const auto& [fileId, bytes] : group.files) {
                    kx9peer::Bytes seed{source.selector};
                    seed.insert(seed.end(), bytes.begin(), bytes.end());
                    // Several table rows may share a target folder, so the name carries the
                    // selector, archive, group and file: selector 2, archive 5, group 9, file 0
                    // gives "2_5_9_0".
                    WriteFile(dir / (std::to_string(source.selector) + "_" + std::to_string(archive.id) + "_" +
                                     std::to_string(group.id) + "_" + std::to_string(fileId)),
                              seed);
                }
            }
        }
    }
}

}  // namespace kel::gamedata

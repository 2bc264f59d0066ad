// The readable source of a game-data set: one JSON file per archive,
// <dir>/<archive>.json, listing its groups and each group's files as
// definition opcode lists, font metrics, start-up records or raw bytes. It
// becomes the source folder kx9-build-data reads, or the archives the
// loopback server is built from in a test.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

// One file's content: exactly one of "opcodes" (a definition opcode stream),
// "definition" (a record by its named fields, definition_encoders.h),
// "dbindex" (a database column index of archive 49), "interface" (an
// interface component record, interface_encoder.h),
// "font" (font metrics), "startup" (the start-up record of the file's group
// in archive 28), "sprite" or "png" (a picture, image_encoders.h), "hex",
// "text" or "fill" ({"size": n, "seed": s}: filler
// bytes). "truncate": n drops the last n bytes and "append": hex adds bytes,
// for damaged files.
kx9peer::Bytes EncodeFile(const Json::Value& file, uint32_t archive, uint32_t group);

// One archive from its JSON form: {"groups": [...]} where a group is {"id",
// "name"?, "files": [{"id", content}...]} or {"id", content} for a one-file
// group, or {"ids": [first, last], content} for a run of one-file groups.
kx9peer::SourceArchive ReadArchiveSource(const Json::Value& archive, uint32_t id);

// Every <archive>.json of `dir`, in archive order. Throws SourceError naming
// the file and the entry that is wrong.
std::vector<kx9peer::SourceArchive> ReadGameDataSource(const std::string& dir);

// The default set kept in the repository (tools/gamedata/default): what
// scripts/run serves and what tests build their loopback server from.
std::vector<kx9peer::SourceArchive> DefaultGameData();

// Where that set lies in this build's clone; CMake writes it into a generated
// file of its own, so that no other compile holds the clone's folder.
extern const char kDefaultDataDir[];

// Writes the archives as the folder kx9-build-data reads: <out>/<archive>/<group>
// a file for a group of file 0 alone, else a folder of files by file id.
void WriteBuildFolder(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

// The fuzz seeds of the definition records target: one per font file and
// start-up record, each a selector byte and the file.
void WriteRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

// The seeds of the three typed record targets, in <out>/enum_db_records,
// <out>/sequence_records and <out>/small_records: a selector byte (the
// position of the record's type in that target's list, kTypedSeedTargets)
// and the file.
void WriteTypedRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

struct TypedSeedSource {
    const char* target;
    uint8_t selector;
    uint32_t archive;
    int64_t group;  // -1: every group of the archive
};
inline constexpr TypedSeedSource kTypedSeedTargets[] = {
    {"enum_db_records", 0, 17, -1},  {"enum_db_records", 1, 2, 40},  {"enum_db_records", 2, 2, 41},
    {"sequence_records", 0, 20, -1}, {"sequence_records", 1, 2, 77},
    {"small_records", 0, 2, 35},     {"small_records", 1, 2, 4},     {"small_records", 2, 2, 5},
    {"small_records", 3, 22, -1},    {"small_records", 4, 2, 33},    {"small_records", 5, 2, 34},
    {"small_records", 6, 2, 32},     {"small_records", 7, 2, 3},     {"small_records", 8, 21, -1},
    {"small_records", 9, 24, 1},     {"small_records", 9, 25, 1},    {"small_records", 10, 24, 0},
    {"small_records", 10, 25, 0},    {"small_records", 11, 2, 83},   {"small_records", 12, 2, 76},
    {"small_records", 13, 2, 31},    {"small_records", 14, 2, 29},   {"small_records", 15, 2, 72},
    {"small_records", 16, 2, 46},    {"db_index", 0, 49, -1},
};

// Selector bytes of that target: fonts, then the eight start-up groups in order.
inline constexpr uint8_t kFontSeedSelector = 0;
inline constexpr uint32_t kFontArchive = 13;
inline constexpr uint32_t kStartupArchive = 28;
inline constexpr uint32_t kStartupGroups[8] = {1, 3, 4, 6, 7, 9, 10, 12};

}  // namespace kel::gamedata

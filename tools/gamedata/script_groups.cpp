// Assembling the script sources of a game-data set into archive 12.
#include "gamedata/script_groups.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "gamedata/record_encoders.h"
#include "script_asm/script_assembler.h"

namespace kel::gamedata {

// Walks the text line by line and blanks a .trigger line in place, so the assembler gets the text
// without it. With several such lines the last one sets the hash.
std::optional<int32_t> TakeTriggerLine(const std::string& where, std::string& text) {
    std::optional<int32_t> hash;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.rfind(".trigger", 0) == 0) {
            std::istringstream fields(line.substr(8));
            int64_t id = -1, subject = -1;
            if (!(fields >> id >> subject) || id < 0 || id >= 1024 || subject < 0 || subject > 0xFFFF)
                throw SourceError(where +
                                  ": .trigger takes a trigger id below 1024 and a subject of 16 bits");
            // The id fills the low ten bits and the subject the sixteen above them, hence the
            // limits checked just before. Id 3 with subject 5 gives 3 | 5 << 10 = 5123.
            hash = static_cast<int32_t>(static_cast<uint32_t>(id) | static_cast<uint32_t>(subject) << 10);
            // The newline stays behind, so the lines after it keep their numbers in the
            // assembler's messages. The next turn finds an empty line at the same position and
            // steps past it.
            text.erase(at, end - at);
            continue;
        }
        at = end + 1;
    }
    return hash;
}

void AddScriptGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(dir) / "scripts";
    if (!fs::is_directory(folder)) return;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".myrs") sources.push_back(entry.path());
    // Leaves before the archive is looked up, so a folder without scripts does not create an empty
    // archive.
    if (sources.empty()) return;

    auto archive = std::find_if(archives.begin(), archives.end(),
                                [](const kx9peer::SourceArchive& a) { return a.id == kScriptArchive; });
    if (archive == archives.end()) {
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = kScriptArchive;
        // push_back may move the elements, so the iterator is taken afresh.
        archive = archives.end() - 1;
    }
    for (const fs::path& path : sources) {
        const std::string stem = path.stem().string();
        // "12-login" gives "12"; a stem without a dash is used whole.
        const std::string number = stem.substr(0, stem.find('-'));
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            throw SourceError(path.string() + ": the file name must start with a group number");
        kx9peer::SourceGroup group;
        group.id = static_cast<uint32_t>(std::stoul(number));
        // Compares the parsed numbers, so 7.myrs and 07-x.myrs clash. Groups added earlier in this
        // loop count as well as those the archive came with.
        for (const auto& g : archive->groups)
            if (g.id == group.id)
                throw SourceError(path.string() + ": group " + number + " of archive 12 is given twice");
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        group.nameHash = TakeTriggerLine(path.string(), text);
        try {
            group.files[0] = scriptasm::Assemble(text);
        } catch (const scriptasm::AsmError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
        archive->groups.push_back(std::move(group));
    }
    // Directory order is unspecified; sorting by id makes the result independent of it.
    std::sort(archive->groups.begin(), archive->groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
}

}  // namespace kel::gamedata

// Assembling the script sources of a game-data set into archive 12.
#include "gamedata/script_groups.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gamedata/record_encoders.h"
#include "script_asm/script_assembler.h"

namespace kel::gamedata {

void AddScriptGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(dir) / "scripts";
    if (!fs::is_directory(folder)) return;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".myrs") sources.push_back(entry.path());
    if (sources.empty()) return;

    auto archive = std::find_if(archives.begin(), archives.end(),
                                [](const kx9peer::SourceArchive& a) { return a.id == kScriptArchive; });
    if (archive == archives.end()) {
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = kScriptArchive;
        archive = archives.end() - 1;
    }
    for (const fs::path& path : sources) {
        const std::string stem = path.stem().string();
        const std::string number = stem.substr(0, stem.find('-'));
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            throw SourceError(path.string() + ": the file name must start with a group number");
        kx9peer::SourceGroup group;
        group.id = static_cast<uint32_t>(std::stoul(number));
        for (const auto& g : archive->groups)
            if (g.id == group.id)
                throw SourceError(path.string() + ": group " + number + " of archive 12 is given twice");
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            group.files[0] = scriptasm::Assemble(text);
        } catch (const scriptasm::AsmError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
        archive->groups.push_back(std::move(group));
    }
    std::sort(archive->groups.begin(), archive->groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
}

}  // namespace kel::gamedata

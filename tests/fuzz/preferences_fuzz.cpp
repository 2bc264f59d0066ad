// The launcher's preferences.cfg with any bytes, read as the start-up reads
// it: the folder moves, then each key the client looks up. Whatever the file
// holds, a value found is the text after "key=" on one of its lines, cut at
// the line's end, and a folder is moved only to one that exists.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/diag/logger.h"
#include "platform/user_folder.h"

namespace {

// A base folder of this process with its "launcher" folder, made once.
const std::string& BaseFolder() {
    static const std::string base = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        char pattern[] = "/tmp/myr-preferences-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        const std::string made = pattern;
        if (::mkdir((made + "/launcher").c_str(), 0700) != 0) std::abort();
        return made;
    }();
    return base;
}

constexpr const char* kKeys[] = {"cache_folder",      "user_folder",      "web_services_url",
                                 "web_client_secret", "master_index_key", "login_key"};

// Whether `value` stands after "key=" at the start of a line of the file.
bool OnALine(const std::string& file, const std::string& key, const std::string& value) {
    const std::string head = key + "=" + value;
    for (size_t at = file.find(head); at != std::string::npos; at = file.find(head, at + 1)) {
        if (at != 0 && file[at - 1] != '\n' && file[at - 1] != '\r') continue;
        const size_t end = at + head.size();
        if (end == file.size() || file[end] == '\n' || file[end] == '\r') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& base = BaseFolder();
    const std::string path = base + "/launcher/preferences.cfg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    const std::string file(reinterpret_cast<const char*>(data), size);

    kel::UserFolderSet folders;
    folders.baseFolder.Append(base.c_str());
    kel::ReadPreferences(folders);
    for (const kel::PathString* moved : {&folders.cacheFolder, &folders.userFolder})
        if (!moved->IsEmpty() && !kel::IsDirectory(moved->CStr())) __builtin_trap();

    // A line longer than the reader's window is read in parts, each part as
    // a line of its own; the check below holds for files of whole lines.
    size_t longest = 0, run = 0;
    for (char c : file) {
        run = c == '\n' || c == '\r' ? 0 : run + 1;
        if (run > longest) longest = run;
    }
    for (const char* key : kKeys) {
        kel::PathString value;
        std::string refused;
        if (!kel::ReadPreference(base.c_str(), key, value, &refused)) continue;
        if (!refused.empty()) __builtin_trap();
        const std::string text(value.CStr(), value.Length());
        if (longest < 1000 && !OnALine(file, key, text)) __builtin_trap();
    }
    return 0;
}

// Reading the numbered launcher parameters.
#include "app/launch_parameters.h"

#include <cstdlib>

namespace kel {

namespace {

// The value after the first argument equal to `name` at an odd position.
const std::string* Find(const std::vector<std::string>& args, const char* name) {
    for (size_t i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == name) return &args[i + 1];
    return nullptr;
}

int32_t ToInt(const std::string& s) {
    return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

std::optional<int32_t> Row(const std::vector<std::string>& args, const char* name) {
    const std::string* v = Find(args, name);
    if (!v) return std::nullopt;
    return ToInt(*v);
}

}  // namespace

LaunchParameters LaunchParameters::Parse(const std::vector<std::string>& args) {
    LaunchParameters p;
    p.language = Row(args, "26");
    p.environment = Row(args, "27");
    p.game = Row(args, "46");
    if (const std::string* v = Find(args, "38")) p.serverAddress = *v;
    if (const std::string* v = Find(args, "50")) p.firstServerNode = ToInt(*v);
    if (const std::string* v = Find(args, "launcher"); v && !v->empty())
        p.launcherId = std::strtoull(v->c_str(), nullptr, 16);
    return p;
}

std::string LaunchParameters::MissingRequired() const {
    std::string missing;
    auto add = [&](const char* what) {
        if (!missing.empty()) missing += ", ";
        missing += what;
    };
    if (firstServerNode == 0) add("parameter 50 (first server node number, not 0)");
    if (serverAddress.empty()) add("parameter 38 (server address)");
    if (!environment) add("parameter 27 (environment)");
    if (!game) add("parameter 46 (game)");
    if (!language) add("parameter 26 (language)");
    if (missing.empty()) return missing;
    return "myrclient: cannot start, missing launcher " + missing;
}

}  // namespace kel

// The launcher's numbered parameters that the start-up needs: each is given on
// the command line as its number followed by its value, at odd positions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel {

struct LaunchParameters {
    std::optional<int32_t> language;     // 26, a row of the language table
    std::optional<int32_t> environment;  // 27
    std::string serverAddress;           // 38
    std::optional<int32_t> game;         // 46
    int32_t firstServerNode = 0;         // 50
    uint64_t launcherId = 0;             // after "launcher", hexadecimal

    // Reads the arguments, argv[0] first. Malformed values read as 0 or empty.
    static LaunchParameters Parse(const std::vector<std::string>& args);
    // Empty when the start-up can go on, else one line naming what is missing.
    std::string MissingRequired() const;
};

}  // namespace kel

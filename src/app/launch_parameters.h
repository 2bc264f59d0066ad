// The launcher's 55 numbered parameters. Each is given on the command line as
// its number followed by its value, at odd positions; every record is assigned
// on every read, so a missing parameter is false, 0, empty or table row 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/builtin_tables.h"

namespace kel {

enum class LaunchParameterKind : uint8_t { kFlag, kInteger, kText, kLanguage, kEnvironment, kGame };

struct LaunchParameter {
    int32_t number = 0;
    LaunchParameterKind kind = LaunchParameterKind::kFlag;
    bool flag = false;
    int32_t integer = 0;
    std::string text;
    // Table entries: the selected row, or null when the value names none.
    const void* row = nullptr;
};

struct LaunchParameters {
    static constexpr int32_t kCount = 55;

    LaunchParameters();

    // Record n (1 to 55); each asserts the kind the record has.
    const LaunchParameter& Record(int32_t number) const;
    bool Flag(int32_t number) const;
    int32_t Integer(int32_t number) const;
    const std::string& Text(int32_t number) const;
    const LanguageRow* Language() const;  // 26
    const int32_t* Environment() const;   // 27
    const GameRow* Game() const;          // 46
    static LaunchParameterKind KindOf(int32_t number);

    // Reads the arguments, argv[0] first. Malformed values read as false, 0,
    // empty or no table row; they are never an error.
    static LaunchParameters Parse(const std::vector<std::string>& args);
    // Empty when the start-up can go on, else one line naming what is missing.
    std::string MissingRequired() const;

    std::array<LaunchParameter, kCount> records;
    uint64_t launcherId = 0;     // after "launcher", hexadecimal; 0 = no launcher
    bool secureAddress = false;  // parameter 38 holds "https://"

    // The rows the start-up checks, as indexes (empty: the value named no row).
    std::optional<int32_t> language;     // 26
    std::optional<int32_t> environment;  // 27
    std::string serverAddress;           // 38
    std::optional<int32_t> game;         // 46
    int32_t firstServerNode = 0;         // 50
};

}  // namespace kel

// The launcher's command line with any bytes, read as the first start-up step
// reads it. Input: arguments split at 0 bytes (the program name first).
// Whatever they hold, every table parameter names a row of its table or
// none, each kind keeps its own value, and the start-up's check either
// passes or names what is missing in one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/builtin_tables.h"
#include "app/launch_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    const kel::LaunchParameters p = kel::LaunchParameters::Parse(args);
    for (int32_t number = 1; number <= kel::LaunchParameters::kCount; ++number) {
        const kel::LaunchParameter& r = p.Record(number);
        if (r.number != number || r.kind != kel::LaunchParameters::KindOf(number)) __builtin_trap();
        if (r.kind != kel::LaunchParameterKind::kText && !r.text.empty()) __builtin_trap();
        if (r.kind != kel::LaunchParameterKind::kFlag && r.flag) __builtin_trap();
    }
    if (p.language && (*p.language < 0 || p.Language() != kel::LanguageRowAt(*p.language))) __builtin_trap();
    if (p.environment && (*p.environment < 0 || p.Environment() != kel::EnvironmentRowAt(*p.environment)))
        __builtin_trap();
    if (p.game && (*p.game < 0 || p.Game() != kel::GameRowAt(*p.game))) __builtin_trap();
    if (p.serverAddress != p.Text(38) || p.firstServerNode != p.Integer(50)) __builtin_trap();
    const std::string missing = p.MissingRequired();
    if (missing.find('\n') != std::string::npos) __builtin_trap();
    if (missing.empty() !=
        (p.firstServerNode != 0 && !p.serverAddress.empty() && p.environment && p.game && p.language))
        __builtin_trap();
    return 0;
}

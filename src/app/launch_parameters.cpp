// Reading the numbered launcher parameters.
#include "app/launch_parameters.h"

#include <cassert>
#include <cstdlib>

namespace kel {

namespace {

using Kind = LaunchParameterKind;

// One-letter names keep the table below readable; the three kinds that index a table are spelled
// out, as each has just one parameter: 26, 27 and 46.
constexpr Kind F = Kind::kFlag, I = Kind::kInteger, T = Kind::kText;

// Kinds of parameters 1 to 55, in order.
constexpr Kind kKinds[LaunchParameters::kCount] = {
    T,
    F,
    I,
    T,
    F,
    T,
    F,
    I,
    I,
    T,  // 1-10
    I,
    I,
    T,
    T,
    F,
    T,
    I,
    T,
    I,
    I,  // 11-20
    T,
    T,
    T,
    I,
    I,
    Kind::kLanguage,
    Kind::kEnvironment,
    T,
    I,
    I,  // 21-30
    F,
    I,
    F,
    I,
    T,
    I,
    T,
    T,
    I,
    T,  // 31-40
    I,
    F,
    T,
    I,
    I,
    Kind::kGame,
    T,
    T,
    F,
    I,  // 41-50
    T,
    F,
    I,
    I,
    F,  // 51-55
};

// The value after the first argument equal to `name` at an odd position.
const std::string* Find(const std::vector<std::string>& args, const std::string& name) {
    // Names sit at odd indexes with their values right after, so a value that looks like a name is
    // never matched. With {"x", "38", "host", "50"}, "38" gives "host", while "50" has no value
    // after it and counts as absent. The first of two equal names wins.
    for (size_t i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == name) return &args[i + 1];
    return nullptr;
}

// Turns a stored row pointer back into its position in the table. The untyped pointer must point
// into that same table, since the subtraction counts whole rows from its start; null becomes an
// empty optional.
template <typename Row>
std::optional<int32_t> IndexOf(const void* row, const Row* table) {
    if (row == nullptr) return std::nullopt;
    return static_cast<int32_t>(static_cast<const Row*>(row) - table);
}

}  // namespace

LaunchParameters::LaunchParameters() {
    // Numbers start at 1 and slots at 0. The kind has to be set here because Parse switches on it.
    for (int32_t n = 1; n <= kCount; ++n) {
        records[n - 1].number = n;
        records[n - 1].kind = kKinds[n - 1];
    }
}

LaunchParameterKind LaunchParameters::KindOf(int32_t number) {
    assert(number >= 1 && number <= kCount);
    return kKinds[number - 1];
}

const LaunchParameter& LaunchParameters::Record(int32_t number) const {
    assert(number >= 1 && number <= kCount);
    return records[number - 1];
}

// Asking for a parameter of another kind is a caller's mistake, caught by the assert unless NDEBUG
// is defined.
bool LaunchParameters::Flag(int32_t number) const {
    assert(KindOf(number) == Kind::kFlag);
    return Record(number).flag;
}

int32_t LaunchParameters::Integer(int32_t number) const {
    assert(KindOf(number) == Kind::kInteger);
    return Record(number).integer;
}

const std::string& LaunchParameters::Text(int32_t number) const {
    assert(KindOf(number) == Kind::kText);
    return Record(number).text;
}

// The cast matches because Parse fills record 26 from LanguageRowAt alone; 27 and 46 pair with
// their own tables likewise.
const LanguageRow* LaunchParameters::Language() const {
    return static_cast<const LanguageRow*>(Record(26).row);
}
const int32_t* LaunchParameters::Environment() const {
    return static_cast<const int32_t*>(Record(27).row);
}
const GameRow* LaunchParameters::Game() const {
    return static_cast<const GameRow*>(Record(46).row);
}

LaunchParameters LaunchParameters::Parse(const std::vector<std::string>& args) {
    LaunchParameters p;
    static const std::string kEmpty;
    // Number 0 is looked up too but has no record.
    for (int32_t n = 1; n <= kCount; ++n) {
        const std::string* found = Find(args, std::to_string(n));
        // An absent parameter reads as an empty one: flag false, integer 0, empty text, and row 0
        // asked of a table.
        const std::string& value = found ? *found : kEmpty;
        LaunchParameter& r = p.records[n - 1];
        // The full value is range-checked before it is cut to 32 bits, so a
        // huge number never wraps round to a valid table row.
        long number = std::strtol(value.c_str(), nullptr, 10);
        switch (r.kind) {
            case Kind::kFlag:
                // Exactly "true" sets the flag; "True" or "1" leaves it false.
                r.flag = value == "true";
                break;
            case Kind::kInteger:
                r.integer = static_cast<int32_t>(number);
                break;
            case Kind::kText:
                r.text = value;
                break;
            case Kind::kLanguage:
                r.row = LanguageRowAt(number);
                break;
            case Kind::kEnvironment:
                r.row = EnvironmentRowAt(number);
                break;
            case Kind::kGame:
                r.row = GameRowAt(number);
                break;
        }
    }
    // The id is read as hexadecimal, so "1f" gives 31. Absent or empty, it keeps its default.
    if (const std::string* v = Find(args, "launcher"); v && !v->empty())
        p.launcherId = std::strtoull(v->c_str(), nullptr, 16);
    p.secureAddress = p.Text(38).find("https://") != std::string::npos;

    // These copies need the records filled, so they follow the loop.
    p.language = IndexOf(p.Record(26).row, LanguageTable);
    p.environment = IndexOf(p.Record(27).row, EnvironmentTable);
    p.game = IndexOf(p.Record(46).row, GameTable);
    p.serverAddress = p.Text(38);
    p.firstServerNode = p.Integer(50);
    return p;
}

// An empty result means the start can go ahead; otherwise the gaps are joined by commas into one
// message.
std::string LaunchParameters::MissingRequired() const {
    std::string missing;
    auto add = [&](const char* what) {
        if (!missing.empty()) missing += ", ";
        missing += what;
    };
    // Text that isn't a number also parses to 0 and lands here.
    if (firstServerNode == 0) add("parameter 50 (first server node number, not 0)");
    if (serverAddress.empty()) add("parameter 38 (server address)");
    // This tests whether an index is held, not its value, so row 0 passes.
    if (!environment) add("parameter 27 (environment, a row 0 to 10)");
    if (!game) add("parameter 46 (game, a row 0 to 4)");
    if (!language) add("parameter 26 (language, a row 0 to 6)");
    if (missing.empty()) return missing;
    return "myrclient: cannot start, missing launcher " + missing;
}

}  // namespace kel

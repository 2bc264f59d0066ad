// Texts the interface shows: dates in local time, the sprite word list and
// its substitution, and a comparison with a launcher parameter. Only adding
// a sprite word can fail.
#include "script/instructions/text_instructions.h"

#include <ctime>

#include "script/instructions/definition_command_support.h"
#include "script/instructions/script_command_host.h"

namespace kel {
namespace {

using namespace instructions;

// Days from 1970 to the game's day 0, 27 February 2002.
constexpr int64_t kDayZero = 11745;
constexpr int32_t kPortugueseBrazil = 3;

ScriptStatus* PushLocalTime(ScriptState& state, int64_t seconds, const char* format) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    char out[256];
    size_t n = 0;
    if (localtime_r(&t, &local) != nullptr) n = std::strftime(out, sizeof out, format, &local);
    return PushText(state, std::string_view(out, n));
}

ScriptStatus* FormatDateTime(ScriptClient&, ScriptState& state) {
    int32_t minutes;
    if (!PopInts(state, minutes)) return Fail();
    const bool br = CommandHost().Language() == kPortugueseBrazil;
    return PushLocalTime(state, static_cast<int64_t>(minutes) * 60, br ? "%d/%m/%y %H:%M" : "%d-%b-%Y %H:%M");
}

ScriptStatus* FormatDate(ScriptClient&, ScriptState& state) {
    int32_t days;
    if (!PopInts(state, days)) return Fail();
    const bool br = CommandHost().Language() == kPortugueseBrazil;
    return PushLocalTime(state, (static_cast<int64_t>(days) + kDayZero) * 86400, br ? "%d/%m/%y" : "%d-%b-%Y");
}

ScriptStatus* SpriteWordAdd(ScriptClient&, ScriptState& state) {
    int32_t spriteId, spriteIndex;
    if (!PopInts(state, spriteId, spriteIndex)) return Fail();
    const ScriptValue* key = PopValues(state, 1);
    if (!key || !SpriteWordList::AcceptsKey(TextOf(*key))) return Fail();
    CommandHost().spriteWords.Add(TextOf(*key), spriteId, spriteIndex);
    return ScriptStatus::Next;
}

ScriptStatus* SpriteWordRemove(ScriptClient&, ScriptState& state) {
    const ScriptValue* key = PopValues(state, 1);
    if (!key) return Fail();
    CommandHost().spriteWords.Remove(TextOf(*key));
    return ScriptStatus::Next;
}

ScriptStatus* SpriteWordClear(ScriptClient&, ScriptState&) {
    CommandHost().spriteWords.Clear();
    return ScriptStatus::Next;
}

ScriptStatus* SpriteWordApply(ScriptClient&, ScriptState& state) {
    const SpriteWordList& words = CommandHost().spriteWords;
    // An empty list leaves the text where it is.
    if (words.Empty()) return ScriptStatus::Next;
    const ScriptValue* text = PopValues(state, 1);
    if (!text) return Fail();
    const std::string result = words.Apply(TextOf(*text));
    return PushText(state, result);
}

ScriptStatus* IsLauncherParam16(ScriptClient&, ScriptState& state) {
    const ScriptValue* text = PopValues(state, 1);
    if (!text) return Fail();
    return PushInt(state, TextOf(*text) == CommandHost().LauncherParam(16) ? 1 : 0);
}

}  // namespace

void InstallTextInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(398, FormatDateTime);
    installer.Install(535, FormatDate);
    installer.Install(334, SpriteWordAdd);
    installer.Install(1004, SpriteWordRemove);
    installer.Install(142, SpriteWordClear);
    installer.Install(572, SpriteWordApply);
    installer.Install(471, IsLauncherParam16);
}

}  // namespace kel

// Texts the interface shows: dates in local time, the sprite word list and
// its substitution, and a comparison with a launcher parameter. Only adding
// a sprite word can fail.
#include "script/instructions/text_instructions.h"

#include "core/containers/time_text.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/script_command_host.h"

namespace kel {
namespace {

using namespace instructions;

// Days from 1970 to the game's day 0, 27 February 2002.
constexpr int64_t kDayZero = 11745;
constexpr int32_t kPortugueseBrazil = 3;

// Borrows the bytes of `text` without copying, so the view must not outlive the string it was made
// from.
std::string_view View(const String& text) {
    return std::string_view(text.CStr(), text.Length());
}

// Takes minutes since 1970 and pushes their text. The widening comes before the multiplication: in
// 32 bits, anything above 35,791,394 minutes would overflow when turned into seconds.
ScriptStatus* FormatDateTime(ScriptClient&, ScriptState& state) {
    int32_t minutes;
    if (!PopInts(state, minutes)) return Fail();
    const bool br = CommandHost().Language() == kPortugueseBrazil;
    const String text = FormatLocalTimeAs(static_cast<uint64_t>(static_cast<int64_t>(minutes) * 60),
                                          br ? "%d/%m/%y %H:%M" : "%d-%b-%Y %H:%M");
    return PushText(state, View(text));
}

// Takes a day number counted from the game's day 0. Day 0 gives (0 + 11745) * 86400 =
// 1,014,768,000 seconds since 1970. The sum and product are 64-bit, so a large day number does not
// overflow on the way.
ScriptStatus* FormatDate(ScriptClient&, ScriptState& state) {
    int32_t days;
    if (!PopInts(state, days)) return Fail();
    const bool br = CommandHost().Language() == kPortugueseBrazil;
    const String text = FormatLocalTimeAs(static_cast<uint64_t>((static_cast<int64_t>(days) + kDayZero) * 86400),
                                          br ? "%d/%m/%y" : "%d-%b-%Y");
    return PushText(state, View(text));
}

// The two numbers come off first, then the word. The list changes only after both pops succeed and
// the key is accepted, so a refused word leaves it as it was.
ScriptStatus* SpriteWordAdd(ScriptClient&, ScriptState& state) {
    int32_t spriteId, spriteIndex;
    if (!PopInts(state, spriteId, spriteIndex)) return Fail();
    const ScriptValue* key = PopValues(state, 1);
    if (!key || !SpriteWordList::AcceptsKey(TextOf(*key))) return Fail();
    CommandHost().spriteWords.Add(TextOf(*key), spriteId, spriteIndex);
    return ScriptStatus::Next;
}

// The key is not put through AcceptsKey here, and the script is not told whether the word was
// listed.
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

// Takes one text and gives one back. The early exit for an empty list keeps that balance by
// neither popping nor pushing.
ScriptStatus* SpriteWordApply(ScriptClient&, ScriptState& state) {
    const SpriteWordList& words = CommandHost().spriteWords;
    // An empty list leaves the text where it is.
    if (words.Empty()) return ScriptStatus::Next;
    const ScriptValue* text = PopValues(state, 1);
    if (!text) return Fail();
    const std::string result = words.Apply(TextOf(*text));
    return PushText(state, result);
}

// A text that differs pushes 0 and the script goes on; failure is kept for a missing operand.
ScriptStatus* IsLauncherParam16(ScriptClient&, ScriptState& state) {
    const ScriptValue* text = PopValues(state, 1);
    if (!text) return Fail();
    return PushInt(state, TextOf(*text) == CommandHost().LauncherParam(16) ? 1 : 0);
}

}  // namespace

// The numbers are the opcodes that scripts carry in their bytes, so changing one here binds
// existing scripts to a different handler.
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

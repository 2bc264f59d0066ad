// Client and machine information commands. Nothing read here identifies the
// player beyond the login blocks: the machine's kind and memory are the
// figures those blocks already carry, and no command reads a name, an
// address or a device id.
#include "commands/client_info_commands.h"

#include <ctime>

#include "commands/component_command_context.h"
#include "platform/system_info.h"
#include "script/instructions/instruction_support.h"
#include "ui/text/markup_text_helpers.h"
#include "web/login_connection.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::PushString;

// 27 February 2002 in whole days since 1970.
constexpr int64_t kDayNumberBase = 11745;
// The client's own option word that the world's object builders read; no
// script or setting changes it in this client.
constexpr int32_t kWorldBuildOption = 1;

ComponentCommandContext* Context() {
    return ComponentCommands();
}

// The kind is fixed per opcode and compared with the machine's. Without system information the
// answer is 0 for each kind, so a script cannot take a 0 as proof of some other system.
template <int32_t Kind>
ScriptStatus* IsOsKind(ScriptClient&, ScriptState& state) {
    const SystemInfo* info = CurrentSystemInfo();
    return PushInt(state, info && info->platformKind == Kind ? 1 : 0);
}

ScriptStatus* GetMemoryMb(ScriptClient&, ScriptState& state) {
    const SystemInfo* info = CurrentSystemInfo();
    // The figure is in MiB and is narrowed to the script's 32-bit integer; 0 means that it is not
    // known.
    return PushInt(state, info ? static_cast<int32_t>(info->memoryMiB) : 0);
}

template <int32_t Number>
ScriptStatus* GetLaunchParameter(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    // A missing context reads as 0. For parameter 55 the mask below keeps the low eight bits, so
    // 300 becomes 44 and -1 becomes 255.
    int32_t value = context ? context->LaunchInteger(Number) : 0;
    // Parameter 55 is a byte.
    if (Number == 55) value &= 0xFF;
    return PushInt(state, value);
}

ScriptStatus* GetWorldBuildOption(ScriptClient&, ScriptState& state) {
    return PushInt(state, kWorldBuildOption);
}

// Shared by GetLanguage and FormatNumber, so the number format follows the language the script is
// told. English stands in when there is no context.
int32_t Language() {
    ComponentCommandContext* context = Context();
    return context ? context->LanguageIndex() : kLanguageEnglish;
}

ScriptStatus* GetLanguage(ScriptClient&, ScriptState& state) {
    return PushInt(state, Language());
}

ScriptStatus* FormatNumber(ScriptClient&, ScriptState& state) {
    int32_t value = 0, group = 0;
    if (!PopInts(state, value, group)) return ScriptErrorStatus();
    std::string text;
    // Any group value other than 0 turns grouping on, so 5 works like 1.
    FormatIntGrouped(text, value, group != 0 ? 1 : 0, Language());
    PooledString out;
    // The formatted text is copied into a pooled string, the kind PushString is given here, and
    // then moved onto the stack.
    out.AssignRange(text.data(), text.data() + text.size());
    return PushString(state, std::move(out));
}

ScriptStatus* GetCurrentYear(ScriptClient&, ScriptState& state) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, where localtime would use a shared static one. The year
    // follows the machine's time zone, while GetDayNumber counts in UTC, so the two can disagree
    // around New Year.
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 124 is 2024.
    return PushInt(state, local.tm_year + 1900);
}

ScriptStatus* GetDayNumber(ScriptClient&, ScriptState& state) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Whole UTC days: at 1014768000 seconds the division gives 11745 and the answer is 0. It stays
    // 0 for the next 86399 seconds and then becomes 1.
    return PushInt(state, static_cast<int32_t>(now / 86400 - kDayNumberBase));
}

ScriptStatus* HasKeyboardFocus(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context && context->HasKeyboardFocus() ? 1 : 0);
}

ScriptStatus* GetLoginReplyFlag(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context && context->LoginReplyFlag() ? 1 : 0);
}

ScriptStatus* GetLoginTimer(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context ? context->LoginTimer() : 0);
}

ScriptStatus* GetWorldFlag(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context && context->LoginWorldFlag() ? 1 : 0);
}

// Null without a context or a second connection; each account command has its own answer for that.
LoginConnection* Second() {
    ComponentCommandContext* context = Context();
    return context ? context->SecondConnection() : nullptr;
}

// Result words A, B and C are the connection's three status values, D its
// message status; each -2 until a reply.
template <int Word>
ScriptStatus* GetAccountResult(ScriptClient&, ScriptState& state) {
    const LoginConnection* second = Second();
    // No connection at all looks to the script like a reply that has not come yet.
    if (second == nullptr) return PushInt(state, -2);
    // Chosen at compile time, so the instance for word 3 does not index the three status values.
    if constexpr (Word < 3)
        return PushInt(state, second->statusValues[Word]);
    else
        return PushInt(state, second->messageStatus);
}

ScriptStatus* GetAccountRequestFlag(ScriptClient&, ScriptState& state) {
    const LoginConnection* second = Second();
    return PushInt(state, second ? second->scriptFlag : 0);
}

ScriptStatus* SetAccountRequestFlag(ScriptClient&, ScriptState&) {
    // Without a second connection the request is lost, not kept for a later one. No command here
    // sets the flag back to 0.
    if (LoginConnection* second = Second()) second->scriptFlag = 1;
    return ScriptStatus::Next;
}

}  // namespace

void InstallClientInfoCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(101, &IsOsKind<1>);
    installer.Install(1348, &IsOsKind<2>);
    installer.Install(810, &IsOsKind<3>);
    // Kinds 1, 2, 3, 5 and 6 have a command. A machine of another kind answers 0 to all five.
    installer.Install(722, &IsOsKind<5>);
    installer.Install(263, &IsOsKind<6>);
    installer.Install(1223, &GetMemoryMb);
    installer.Install(564, &GetLaunchParameter<20>);
    installer.Install(514, &GetLaunchParameter<24>);
    installer.Install(670, &GetLaunchParameter<55>);
    installer.Install(124, &GetWorldBuildOption);
    installer.Install(940, &GetLanguage);
    installer.Install(653, &FormatNumber);
    installer.Install(233, &GetCurrentYear);
    installer.Install(462, &GetDayNumber);
    installer.Install(540, &HasKeyboardFocus);
    installer.Install(168, &GetLoginReplyFlag);
    installer.Install(1121, &GetWorldFlag);
    installer.Install(807, &GetLoginTimer);
    installer.Install(425, &GetAccountResult<0>);
    installer.Install(1378, &GetAccountResult<1>);
    installer.Install(925, &GetAccountResult<2>);
    // Word 3 is the message status; 0 to 2 are indexes into the status values.
    installer.Install(1277, &GetAccountResult<3>);
    installer.Install(391, &GetAccountRequestFlag);
    installer.Install(387, &SetAccountRequestFlag);
}

}  // namespace kel

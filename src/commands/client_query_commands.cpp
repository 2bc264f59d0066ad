// Client, device and world queries: thin accessors of objects other parts
// own, reached through the command context.
#include "commands/client_query_commands.h"

#include <algorithm>

#include "cache/cache_progress_tracker.h"
#include "commands/component_command_context.h"
#include "gl/frame_step.h"
#include "platform/touch_handlers.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/script_command_host.h"
#include "ui/game_view_entries.h"
#include "ui/interface_manager.h"
#include "world/actors/camera/camera_system.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// Fetched anew by each command, since none may be set yet; a null result makes a command do
// nothing or push its default.
ComponentCommandContext* Context() {
    return ComponentCommands();
}

// The run carries on after the request: the status is Next, so the script's remaining instructions
// still execute.
ScriptStatus* QuitGame(ScriptClient&, ScriptState&) {
    if (ComponentCommandContext* context = Context()) context->QuitGame();
    return ScriptStatus::Next;
}

ScriptStatus* SetLongPressDelay(ScriptClient&, ScriptState& state) {
    int32_t ms = 0;
    if (!PopInts(state, ms)) return ScriptErrorStatus();
    SetLongPressTimeMs(ms);
    return ScriptStatus::Next;
}

// The figure is a template argument, so both megabyte opcodes share the null handling while each
// instantiation stays a plain function that can be installed. Without a context or tracker the
// script reads 0.
template <int32_t (*Figure)(const CacheProgressTracker&)>
ScriptStatus* GetMegabytes(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    const CacheProgressTracker* tracker = context ? context->CacheProgress() : nullptr;
    return PushInt(state, tracker ? Figure(*tracker) : 0);
}

// Pushes three integers on every successful path, zeros when there are no statistics, so the
// script's stack depth does not depend on them. The order is current rate, mean rate, then the
// size of the interval ring, which ends up on top.
ScriptStatus* GetFrameRateStats(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    const FrameStats* stats = context ? context->FrameStatistics() : nullptr;
    if (PushInt(state, stats ? static_cast<int32_t>(stats->framesPerSecond) : 0) != ScriptStatus::Next ||
        PushInt(state, stats ? stats->meanRate : 0) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushInt(state,
                   stats ? static_cast<int32_t>(static_cast<uint32_t>(stats->intervalRing.size())) : 0);
}

// The plain camera's effects, the list the camera effect commands add to.
ScriptStatus* ClearCameraEffects(ScriptClient&, ScriptState&) {
    ComponentCommandContext* context = Context();
    if (CameraSystem* cameras = context ? context->Cameras() : nullptr) cameras->camera.effects.Clear();
    return ScriptStatus::Next;
}

ScriptStatus* GetGpuVendor(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    // The -1 is also what the context itself answers before there is a device, so scripts see one
    // value for both cases.
    return PushInt(state, context ? context->GpuVendorCode() : -1);
}

// First is pushed before Second, so Second is on top of the stack. A parameter that was not given
// reads 0, the same as having no context.
template <int32_t First, int32_t Second>
ScriptStatus* GetLauncherParams(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    if (PushInt(state, context ? context->LaunchInteger(First) : 0) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushInt(state, context ? context->LaunchInteger(Second) : 0);
}

ScriptStatus* HasRefreshToken(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context && context->HasRefreshToken() ? 1 : 0);
}

// The work record is the chat phrase the running state composes; an index
// outside its values, or no record, ends the run.
ScriptStatus* SetWorkRecordValue(ScriptClient&, ScriptState& state) {
    int32_t index = 0, value = 0;
    if (!PopInts(state, index, value)) return ScriptErrorStatus();
    PendingChatPhrase* record = state.pendingPhrase.get();
    // The sign is tested before the cast to an unsigned size. With four values, indexes 0 to 3 are
    // accepted and 4 ends the run; the array never grows here.
    if (!record || index < 0 || static_cast<size_t>(index) >= record->values.size())
        return ScriptErrorStatus();
    record->values[static_cast<size_t>(index)] = value;
    return ScriptStatus::Next;
}

// The second opcode of the same store: a slot of its own.
ScriptStatus* SetWorkRecordValueAgain(ScriptClient& client, ScriptState& state) {
    return SetWorkRecordValue(client, state);
}

// The pick tolerance: screen pixels the game view's pick adds to every
// object's screen radius, and the reach of its second, probing pass.
ScriptStatus* SetCullingMargin(ScriptClient&, ScriptState& state) {
    int32_t margin = 0;
    if (!PopInts(state, margin)) return ScriptErrorStatus();
    // A refused margin ends the run with an error instead of letting the script continue as if it
    // had been set.
    if (!SetPickTolerance(margin)) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

ScriptStatus* GetCullingMargin(ScriptClient&, ScriptState& state) {
    return PushInt(state, PickTolerance());
}

ScriptStatus* IsCurrentMapSquareEarly(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context && context->CurrentMapSquareEarly() ? 1 : 0);
}

// Kept on the interface manager for the game view; without one they go nowhere.
ScriptStatus* SetGameViewValues(ScriptClient&, ScriptState& state) {
    int32_t first = 0, second = 0;
    // Both values are popped before the manager is looked up, so the stack is left the same
    // whether or not there is one.
    if (!PopInts(state, first, second)) return ScriptErrorStatus();
    ComponentCommandContext* context = Context();
    if (InterfaceManager* manager = context ? context->Manager() : nullptr) {
        manager->gameViewScriptValues[0] = first;
        manager->gameViewScriptValues[1] = second;
    }
    return ScriptStatus::Next;
}

}  // namespace

// Each row adds its bytes times held times the part not yet done. With done 25, total 50, base 100
// and 8 MiB of bytes, done is 0.5 and held is 0.5, so 0.25 of the row, 2 MiB, is outstanding.
int32_t OutstandingMegabytes(const CacheProgressTracker& tracker) {
    uint64_t sum = 0;
    for (const CacheProgressTracker::ArchiveRow& row : tracker.rows) {
        // A zero total means nothing is left to fetch in this row, and skipping it also avoids
        // dividing by zero below.
        if (row.total == 0) continue;
        // The cap keeps 1 - done from going negative, which could not be converted to the unsigned
        // sum.
        const float done = std::min(static_cast<float>(row.done) / static_cast<float>(row.total), 1.0f);
        // With no base to compare against, the whole row counts as to be fetched.
        const float held = row.base == 0
                               ? 1.0f
                               : std::min(static_cast<float>(row.total) / static_cast<float>(row.base), 1.0f);
        sum +=
            static_cast<uint64_t>(static_cast<double>(held * (1.0f - done)) * static_cast<double>(row.bytes));
    }
    // The fraction is cut off, so less than one megabyte still to fetch already reads 0.
    return static_cast<int32_t>(static_cast<double>(sum) * (1.0 / 1048576.0));
}

int32_t CompletedMegabytes(const CacheProgressTracker& tracker) {
    // Before fetching starts this reads 0 whatever the rows hold; the outstanding figure has no
    // such gate, so the two are complementary only from this phase on.
    if (tracker.phase < CacheProgressTracker::kFetching) return 0;
    uint64_t sum = 0;
    for (const CacheProgressTracker::ArchiveRow& row : tracker.rows) {
        // The counterpart of the skipped row in the outstanding sum: its bytes count as complete
        // in full.
        if (row.total == 0) {
            sum += row.bytes;
            continue;
        }
        const float done = std::min(static_cast<float>(row.done) / static_cast<float>(row.total), 1.0f);
        const float held = row.base == 0
                               ? 1.0f
                               : std::min(static_cast<float>(row.total) / static_cast<float>(row.base), 1.0f);
        // This equals 1 - held * (1 - done), the complement of the outstanding share. The row with
        // done 0.5 and held 0.5 gives 0.75, so 6 of its 8 MiB are complete.
        sum += static_cast<uint64_t>(static_cast<double>(done * held + (1.0f - held)) *
                                     static_cast<double>(row.bytes));
    }
    // Rounds down as well, so the two figures can add up to one less than the whole: 1.5 and 1.5
    // read as 1 and 1.
    return static_cast<int32_t>(sum >> 20);
}

void InstallClientQueryCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1367, &QuitGame);
    installer.Install(909, &SetLongPressDelay);
    installer.Install(161, &GetMegabytes<&OutstandingMegabytes>);
    installer.Install(12, &GetMegabytes<&CompletedMegabytes>);
    installer.Install(1234, &GetGpuVendor);
    // The template numbers are launch parameters, not opcodes; the 39 here has nothing to do with
    // opcode 39 installed below.
    installer.Install(1290, &GetLauncherParams<3, 39>);
    installer.Install(880, &GetLauncherParams<9, 25>);
    installer.Install(226, &HasRefreshToken);
    installer.Install(303, &SetWorkRecordValue);
    installer.Install(187, &SetWorkRecordValueAgain);
    installer.Install(723, &GetFrameRateStats);
    installer.Install(193, &ClearCameraEffects);
    installer.Install(433, &SetCullingMargin);
    installer.Install(1135, &GetCullingMargin);
    installer.Install(707, &IsCurrentMapSquareEarly);
    installer.Install(39, &SetGameViewValues);
}

}  // namespace kel

// Loading progress and loading screen commands. The percentages are worked
// in float32 as the loading scripts expect their rounding.
#include "commands/loading_commands.h"

#include <algorithm>

#include "scene_draw/backdrop.h"
#include "cache/cache_progress_tracker.h"
#include "defs/registry/definition_source.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"
#include "ui/loading_screen.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

constexpr uint32_t kLoadingImageArchive = 8;
constexpr uint8_t kImagePriority = 1;

// Null without a context or a tracker; each caller picks its own value for that case.
CacheProgressTracker* Tracker() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->CacheProgress() : nullptr;
}

// Progress runs in two stretches: the phases before kFetching cover up to 10 percent, and fetching
// covers the rest from 10 upwards.
int32_t LoadingPercent(const CacheProgressTracker& t) {
    if (t.phase < CacheProgressTracker::kFetching) {
        // An empty list would divide by zero, so it reads as a finished first stretch.
        if (t.countingList.empty()) return 10;
        const float n = static_cast<float>(t.countingList.size());
        // The position is zero-based, hence the + 1: position 1 of 4 gives 2 / 4 * 10 = 5, and the
        // last position gives 10. The cast drops the fraction.
        return static_cast<int32_t>(static_cast<float>(t.countingPosition + 1) / n * 10.0f);
    }
    if (t.rows.empty()) return 10;
    float c = 0.0f;
    for (const CacheProgressTracker::ArchiveRow& row : t.rows) {
        // A row with base 0 can't be divided and adds nothing, whatever its weight.
        if (row.base == 0) continue;
        // The cap at 1 keeps a row whose loaded figure passes its base from adding more than its
        // weight.
        c += std::min(static_cast<float>(row.loaded) / static_cast<float>(row.base), 1.0f) * row.weight;
    }
    // Maps the weighted sum onto the stretch above 10. One row half loaded with weight 0.5 gives c
    // = 0.25, then 0.325 * 100, cut to 32. The result reaches 100 only if the weights add up to 1.
    return static_cast<int32_t>((c * 0.9f + 0.1f) * 100.0f);
}

ScriptStatus* GetLoadingPercent(ScriptClient&, ScriptState& state) {
    const CacheProgressTracker* t = Tracker();
    return PushInt(state, t ? LoadingPercent(*t) : 10);
}

// Tests the same phase boundary as LoadingPercent. Without a tracker it answers 0, although the
// percentage then reads 10.
ScriptStatus* IsCountingArchives(ScriptClient&, ScriptState& state) {
    const CacheProgressTracker* t = Tracker();
    return PushInt(state, t && t->phase < CacheProgressTracker::kFetching ? 1 : 0);
}

// Scales the rate by 1024 and drops the fraction, so a rate of 0.5 gives 512.
ScriptStatus* GetDownloadRate(ScriptClient&, ScriptState& state) {
    const CacheProgressTracker* t = Tracker();
    return PushInt(state, t ? static_cast<int32_t>(1024.0f * t->downloadRate) : 0);
}

ScriptStatus* GetCachedMegabytes(ScriptClient&, ScriptState& state) {
    const CacheProgressTracker* t = Tracker();
    // The sum is 64 bits wide because the rows together may pass 4 GiB; only the megabyte figure
    // is narrowed. 5,767,168 bytes are 5.5 MB and push 5.
    uint64_t sum = 0;
    if (t)
        for (const CacheProgressTracker::ArchiveRow& row : t->rows) sum += row.bytes;
    return PushInt(state, static_cast<int32_t>(static_cast<double>(sum) * (1.0 / 1048576.0)));
}

ScriptStatus* GetSecondCountPercent(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    // Holding the instance lock counts as complete and is tested before the tracker, so it gives
    // 100 even when there is none.
    if (context && context->HoldsInstanceLock()) return PushInt(state, 100);
    const CacheProgressTracker* t = context ? context->CacheProgress() : nullptr;
    // Nothing counted for the second total is no progress to show, not a division by 0.
    if (t == nullptr || t->countTotal == 0 || t->secondTotal == 0) return PushInt(state, 0);
    // Works in float and cuts the fraction: 1 of 3 gives 33.
    return PushInt(state, static_cast<int32_t>(static_cast<float>(t->secondDone) * 100.0f /
                                               static_cast<float>(t->secondTotal)));
}

ScriptStatus* SetLoadingFlag(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    // Only the value 1 sets the flag; other values clear it. The argument is popped before the
    // tracker is looked up, so the stack comes out the same with or without one.
    if (CacheProgressTracker* t = Tracker()) t->scriptFlag = v == 1;
    return ScriptStatus::Next;
}

ScriptStatus* SetLoadingScreen(ScriptClient&, ScriptState& state) {
    // The PopInts call below names eleven entries one by one, so kWordCount and that list must
    // change together.
    int32_t w[LoadingScreen::kWordCount] = {};
    // w1 was pushed first.
    if (!PopInts(state, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]))
        return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    if (context == nullptr) return ScriptStatus::Next;
    LoadingScreen* screen = context->ScriptLoadingScreen();
    if (screen) screen->Configure(w);
    // The image requests depend only on the cache groups, so they go out even when there is no
    // loading screen object.
    if (DefinitionSource* groups = context->CacheGroups())
        for (int i = 0; i < 3; ++i) {
            const int32_t id = w[LoadingScreen::kFirstTextureWord + i];
            // A negative id means no image in that place. The test must come before the cast,
            // which would turn -1 into a huge group number.
            if (id >= 0) groups->EnsureGroupLoaded(kLoadingImageArchive, static_cast<uint32_t>(id), kImagePriority);
        }
    // Comes after Configure and the group requests, so the screen already has its new words and
    // the images have been asked for.
    if (screen) screen->ImagesReady();
    return ScriptStatus::Next;
}

// Pops both ids even when there is no backdrop to receive them, which keeps the script's stack
// balanced.
ScriptStatus* SetBackdrop(ScriptClient&, ScriptState& state) {
    int32_t model = 0, texture = 0;
    // The texture was pushed first.
    if (!PopInts(state, texture, model)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    Backdrop* backdrop = context ? context->BackdropOf() : nullptr;
    if (backdrop == nullptr) return ScriptStatus::Next;
    // The context needs no second null test here, because a non-null backdrop can only have come
    // from it.
    backdrop->SetTexture(texture, context->Textures());
    backdrop->SetModel(model);
    return ScriptStatus::Next;
}

}  // namespace

// Each opcode number is what a script uses to reach its handler, so a number must stay with the
// handler whose pops and pushes match.
void InstallLoadingCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(499, &GetLoadingPercent);
    installer.Install(195, &IsCountingArchives);
    installer.Install(341, &GetDownloadRate);
    installer.Install(1103, &GetCachedMegabytes);
    installer.Install(979, &GetSecondCountPercent);
    installer.Install(990, &SetLoadingFlag);
    installer.Install(104, &SetLoadingScreen);
    installer.Install(971, &SetBackdrop);
}

}  // namespace kel

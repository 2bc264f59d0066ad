// Graphics settings commands over the one GraphicsSettings object of the
// client. A change goes through the setting's own bounds (the ones the
// options interface shows) and its apply, never stored raw; the settings
// write themselves back to the group "Config" when the client ends.
#include "commands/graphics_settings_commands.h"

#include <iterator>

#include "audio/audio_system.h"
#include "cache/cache_progress_tracker.h"
#include "commands/component_command_context.h"
#include "platform/graphics_settings.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::TopInt;
using Member = GraphicsSetting* GraphicsSettings::*;

// The context can be null, and so can the settings, renderer and features reached through it. The
// helpers below look it up afresh on each call and test it, so without a context the getters push
// 0, the range checks answer 3 and the changes leave things as they are, none of them raising a
// script error.
ComponentCommandContext* Context() {
    return ComponentCommands();
}

GraphicsSettings* Settings() {
    ComponentCommandContext* context = Context();
    return context ? context->Graphics() : nullptr;
}

// GraphicsSettings holds pointers to its settings, and a Member picks one of those pointers. As a
// template argument it lets one function body serve many settings, each instantiation being a
// plain function that can be installed. The result is null without settings, so callers test it.
GraphicsSetting* SettingOf(Member member) {
    GraphicsSettings* settings = Settings();
    return settings ? settings->*member : nullptr;
}

// --- reading ---

template <Member M>
ScriptStatus* Get(ScriptClient&, ScriptState& state) {
    // A missing setting reads as 0, which a script cannot tell from a stored 0.
    const GraphicsSetting* s = SettingOf(M);
    return PushInt(state, s ? s->value : 0);
}

// On means exactly 1 here, while IsSet takes anything but 0. The shadows have both: a held value
// of 2 answers 0 from this one and 1 from IsSet.
template <Member M>
ScriptStatus* IsOn(ScriptClient&, ScriptState& state) {
    const GraphicsSetting* s = SettingOf(M);
    return PushInt(state, s && s->value == 1 ? 1 : 0);
}

template <Member M>
ScriptStatus* IsSet(ScriptClient&, ScriptState& state) {
    const GraphicsSetting* s = SettingOf(M);
    return PushInt(state, s && s->value != 0 ? 1 : 0);
}

// A range narrowed to a single value, such as 0..0, leaves nothing to choose and counts as not
// adjustable.
bool Adjustable(const GraphicsSetting* s) {
    return s != nullptr && s->min != s->max;
}

template <Member M>
ScriptStatus* IsAdjustable(ScriptClient&, ScriptState& state) {
    return PushInt(state, Adjustable(SettingOf(M)) ? 1 : 0);
}

// Code 1 inside the range, 3 outside, written over the popped value.
constexpr int32_t kInRange = 1, kOutOfRange = 3;

// The answer is written through the pointer to the top of the stack, so the depth stays the same.
// Offset turns the script's scale into the stored one before the test: with -1, a script value of
// 0 is tested as -1. A missing setting answers 3.
template <Member M, int32_t Offset = 0>
ScriptStatus* Validate(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    if (top == nullptr) return ScriptErrorStatus();
    const GraphicsSetting* s = SettingOf(M);
    // The sum is made in 64 bits because the lowest int32_t plus an Offset of -1 would overflow in
    // 32.
    const int64_t v = static_cast<int64_t>(*top) + Offset;
    *top = s && v >= s->min && v <= s->max ? kInRange : kOutOfRange;
    return ScriptStatus::Next;
}

// Checks the argument as a switch: it is reduced to 0 or 1 before the range test, so 7 is tested
// as 1. Validate on the same setting tests the 7 itself.
ScriptStatus* ValidateShadowsSwitch(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    if (top == nullptr) return ScriptErrorStatus();
    const GraphicsSetting* s = SettingOf(&GraphicsSettings::shadows);
    const int32_t v = *top != 0 ? 1 : 0;
    *top = s && v >= s->min && v <= s->max ? kInRange : kOutOfRange;
    return ScriptStatus::Next;
}

// Compares as unsigned, the same ordering ClampUnsigned uses. An argument of -1 becomes
// 4,294,967,295, so with bounds of 0 or more it lies above the range and answers 3.
ScriptStatus* ValidateInterfaceScale(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    if (top == nullptr) return ScriptErrorStatus();
    const GraphicsSetting* s = SettingOf(&GraphicsSettings::interfaceScale);
    const auto v = static_cast<uint32_t>(*top);
    *top = s && v >= static_cast<uint32_t>(s->min) && v <= static_cast<uint32_t>(s->max) ? kInRange
                                                                                         : kOutOfRange;
    return ScriptStatus::Next;
}

// Scripts see VSync one higher than it is stored: 0..4 for -1..3.
ScriptStatus* GetVSync(ScriptClient&, ScriptState& state) {
    const GraphicsSetting* s = SettingOf(&GraphicsSettings::vSync);
    // The 0 for a missing setting is also the answer for a stored -1.
    return PushInt(state, s ? s->value + 1 : 0);
}

// The second opcode of the shadows' adjustability: its own slot, the same answer.
ScriptStatus* IsShadowsChangeable(ScriptClient& client, ScriptState& state) {
    return IsAdjustable<&GraphicsSettings::shadows>(client, state);
}

// Depth of field needs a range of its own and a draw distance above 0. At distance 1
// SetDrawDistance leaves the effect off, yet this still answers 1, so it can be switched on
// separately.
ScriptStatus* IsDofAdjustable(ScriptClient&, ScriptState& state) {
    const GraphicsSetting* far = SettingOf(&GraphicsSettings::drawDistance);
    return PushInt(state, Adjustable(SettingOf(&GraphicsSettings::dof)) && far && far->value > 0 ? 1 : 0);
}

// Volumetric lighting depends on the shadows: with shadows at 0 the answer is 0, however wide the
// lighting's own range is.
ScriptStatus* IsVolumetricLightingAdjustable(ScriptClient&, ScriptState& state) {
    const GraphicsSetting* shadows = SettingOf(&GraphicsSettings::shadows);
    return PushInt(
        state, Adjustable(SettingOf(&GraphicsSettings::volumetricLighting)) && shadows && shadows->value != 0
                   ? 1
                   : 0);
}

// --- changing ---

// Stores `c` (already in range) and applies it when it differs.
void Store(GraphicsSetting& s, int32_t c) {
    // An unchanged value is not applied again. A caller that needs a fresh apply without a change
    // has to call Apply itself, as SetAntialiasingMode does for the quality.
    if (c == s.value) return;
    // Apply is given no value, so the new one must be in the setting before the call. Without a
    // renderer or features the value is still kept, just not applied.
    s.value = c;
    ComponentCommandContext* context = Context();
    GraphicsRenderer* renderer = context ? context->SettingsRenderer() : nullptr;
    GraphicsFeatureSet* features = context ? context->SettingsFeatures() : nullptr;
    if (renderer && features) s.Apply(*renderer, *features);
}

void ReportDue() {
    if (ComponentCommandContext* context = Context()) context->MarkSettingsReportDue();
}

void SendDisplayInfo() {
    if (ComponentCommandContext* context = Context()) context->SendDisplayInfo();
}

// The four clamps share one signature so that Change and SetShadows can take them as template
// arguments. Store does not check ranges, so each must return a value the setting accepts.
int32_t ClampSigned(const GraphicsSetting& s, int32_t v) {
    return s.Clamp(v);
}
// Negative input goes to the top of the range, not the bottom: for a range of 0..4, -1 is read as
// 4,294,967,295 and gives 4, where a signed clamp would give 0.
int32_t ClampUnsigned(const GraphicsSetting& s, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    if (u < static_cast<uint32_t>(s.min)) return s.min;
    if (u > static_cast<uint32_t>(s.max)) return s.max;
    return v;
}
// Any nonzero value means on, so 2 becomes 1 before the range is applied.
int32_t ClampTruth(const GraphicsSetting& s, int32_t v) {
    return s.Clamp(v != 0 ? 1 : 0);
}
// Just 1 means on, so 2 becomes 0, the opposite of ClampTruth.
int32_t ClampIsOne(const GraphicsSetting& s, int32_t v) {
    return s.Clamp(v == 1 ? 1 : 0);
}

// kReport makes the report due even when the value stays the same. The two "unless" kinds return
// before anything is stored, sent or reported: kReportUnlessEqual compares the raw argument with
// the held value, kReportUnlessUnchanged compares its truth.
enum Report { kNoReport, kReport, kReportUnlessUnchanged, kReportUnlessEqual };

// The common change step of one setting: pop, clamp, store and apply, send
// the display information, make the report due.
template <Member M, int32_t (*ClampOf)(const GraphicsSetting&, int32_t), Report R, bool Send>
ScriptStatus* Change(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    // The argument is popped before any early return, so the stack ends at the same depth whether
    // or not the setting exists or changes.
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* s = SettingOf(M);
    if (s == nullptr) return ScriptStatus::Next;
    // The raw argument is compared, not its clamp. If the range ends at 100 and 100 is held, a 100
    // returns here, while a 200 goes on: it clamps to 100, Store finds no change, and the report
    // still becomes due.
    if (R == kReportUnlessEqual && v == s->value) return ScriptStatus::Next;
    // The switches compare the truth of v, not its clamp: on a range cut to
    // 0..0 a 1 still reaches the report.
    if (R == kReportUnlessUnchanged && (v != 0 ? 1 : 0) == s->value) return ScriptStatus::Next;
    const int32_t c = ClampOf(*s, v);
    Store(*s, c);
    if (Send) SendDisplayInfo();
    if (R != kNoReport) ReportDue();
    return ScriptStatus::Next;
}

// Muting the music stops its track without a fade and remembers it;
// unmuting asks for the remembered track again.
ScriptStatus* SetVolumeMainMusic(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* s = SettingOf(&GraphicsSettings::volumeMainMusic);
    // Returning on an equal value also protects the music state: a second 0 while muted leaves the
    // remembered track alone.
    if (s == nullptr || v == s->value) return ScriptStatus::Next;
    AudioSystem* audio = AudioSystem::Instance();
    // Both branches need the old volume in s->value, so they must run before Store. They cannot
    // both apply: with the old volume at 0, the test above has already ruled out a new 0.
    if (s->value == 0 && audio && audio->rememberedMusicId > 0 && audio->trackRequest) {
        const int32_t track = audio->rememberedMusicId;
        // Forgotten before the request, so the same track is asked for once; -1 fails the > 0 test
        // at the next unmuting.
        audio->rememberedMusicId = -1;
        audio->trackRequest(track);
    } else if (v == 0 && audio && audio->musicVoice) {
        // The id is taken before the stop, and just while a voice exists. Muting during silence
        // therefore keeps whatever id was remembered earlier.
        audio->rememberedMusicId = audio->musicId;
        audio->StopMusic(false, 0.0f);
    }
    Store(*s, ClampSigned(*s, v));
    ReportDue();
    return ScriptStatus::Next;
}

ScriptStatus* ClearAutoSetup(ScriptClient&, ScriptState&) {
    // The presets write their own number, 1 to 5, into this setting, and 0 is none of them. The
    // report becomes due even if the setting was already 0.
    if (GraphicsSetting* s = SettingOf(&GraphicsSettings::autoSetup)) Store(*s, s->Clamp(0));
    ReportDue();
    return ScriptStatus::Next;
}

// Values outside 0..3 are ignored; depth of field follows (on beyond 1).
ScriptStatus* SetDrawDistance(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* far = SettingOf(&GraphicsSettings::drawDistance);
    GraphicsSetting* dof = SettingOf(&GraphicsSettings::dof);
    // The unsigned cast lets one comparison reject both ends: -1 becomes a huge number and fails
    // like 4 does. Both settings must exist before either is touched, so the pair does not change
    // by half.
    if (static_cast<uint32_t>(v) > 3 || far == nullptr || dof == nullptr) return ScriptStatus::Next;
    Store(*far, far->Clamp(v));
    // Depth of field follows the distance asked for, not the one stored. If the device's range
    // ended at 1, a request for 2 would store distance 1 and still propose depth of field on.
    Store(*dof, dof->Clamp(v > 1 ? 1 : 0));
    return ScriptStatus::Next;
}

ScriptStatus* SetTexturing(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* texturing = SettingOf(&GraphicsSettings::texturing);
    GraphicsSetting* blending = SettingOf(&GraphicsSettings::groundBlending);
    if (texturing == nullptr || blending == nullptr) return ScriptStatus::Next;
    Store(*texturing, texturing->Clamp(v));
    // Texturing on brings ground blending with it; SetGroundBlending keeps the other half of the
    // rule by dropping the texturing when the blend goes off. Texturing off leaves the blending as
    // it was.
    if (v != 0) Store(*blending, blending->Clamp(1));
    ReportDue();
    return ScriptStatus::Next;
}

// The choice is clamped; the value in force takes v as it came.
ScriptStatus* SetRemoveRoof(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* roof = SettingOf(&GraphicsSettings::removeRoof);
    GraphicsSetting* inForce = SettingOf(&GraphicsSettings::removeRoofInForce);
    if (roof == nullptr || inForce == nullptr) return ScriptStatus::Next;
    Store(*roof, roof->Clamp(v));
    // This write goes past Store, so no clamp and no apply happen for it. SetRemoveRoofOverride,
    // by contrast, clamps and applies the same setting.
    inForce->value = v;
    ReportDue();
    return ScriptStatus::Next;
}

// -1 stands for the player's choice.
ScriptStatus* SetRemoveRoofOverride(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* roof = SettingOf(&GraphicsSettings::removeRoof);
    GraphicsSetting* inForce = SettingOf(&GraphicsSettings::removeRoofInForce);
    if (roof == nullptr || inForce == nullptr) return ScriptStatus::Next;
    // The choice in removeRoof is read and not written, which is what lets -1 bring it back. With
    // a choice of 2, an override of 0 puts 0 in force and a later -1 puts 2 in force again. The
    // replacement must come before the clamp, or -1 would be clamped as a value.
    if (v == -1) v = roof->value;
    Store(*inForce, inForce->Clamp(v));
    ReportDue();
    return ScriptStatus::Next;
}

ScriptStatus* SetBrightness(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* s = SettingOf(&GraphicsSettings::brightness);
    // Values outside 0..4 are dropped, not clamped: 5 and -1 both leave the brightness alone and
    // make no report due. Accepted values are still clamped to the setting's own range.
    if (static_cast<uint32_t>(v) > 4 || s == nullptr) return ScriptStatus::Next;
    Store(*s, s->Clamp(v));
    ReportDue();
    return ScriptStatus::Next;
}

// Shadows on bring the shadow quality back into its own range.
template <int32_t (*ClampOf)(const GraphicsSetting&, int32_t)>
ScriptStatus* SetShadows(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* shadows = SettingOf(&GraphicsSettings::shadows);
    GraphicsSetting* quality = SettingOf(&GraphicsSettings::shadowQuality);
    if (shadows == nullptr || quality == nullptr) return ScriptStatus::Next;
    Store(*shadows, ClampOf(*shadows, v));
    // Tests the stored value, not the argument: on a range of 0..0 a request for 1 stays off and
    // the quality is left alone. A quality already in its range clamps to itself, and Store then
    // does nothing.
    if (shadows->value != 0) Store(*quality, quality->Clamp(quality->value));
    ReportDue();
    return ScriptStatus::Next;
}

ScriptStatus* SetCustomCursors(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* s = SettingOf(&GraphicsSettings::customCursors);
    // Just 0 and 1 are accepted; anything else, negatives included, returns before the report and
    // the cursor step.
    if (static_cast<uint32_t>(v) > 1 || s == nullptr) return ScriptStatus::Next;
    Store(*s, s->Clamp(v));
    ReportDue();
    // Runs for each 0 a script gives, even when the setting was already 0, so a custom cursor
    // still showing is cleared then too.
    if (v == 0)
        if (ComponentCommandContext* context = Context()) context->ClearCustomCursor();
    return ScriptStatus::Next;
}

// The quality refers to the mode, so it is applied again whatever the mode did.
ScriptStatus* SetAntialiasingMode(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* mode = SettingOf(&GraphicsSettings::antialiasingMode);
    GraphicsSetting* quality = SettingOf(&GraphicsSettings::antialiasingQuality);
    if (mode == nullptr || quality == nullptr) return ScriptStatus::Next;
    Store(*mode, mode->Clamp(v));
    ComponentCommandContext* context = Context();
    GraphicsRenderer* renderer = context ? context->SettingsRenderer() : nullptr;
    GraphicsFeatureSet* features = context ? context->SettingsFeatures() : nullptr;
    // Calls Apply directly because Store would skip a quality whose value has not changed. It must
    // come after the mode is stored, or the quality would be applied against the old mode.
    if (renderer && features) quality->Apply(*renderer, *features);
    SendDisplayInfo();
    ReportDue();
    return ScriptStatus::Next;
}

// Only over a world built whole: a half-built scene would mix blended and
// unblended squares. Turning the blend off takes the texturing with it.
ScriptStatus* SetGroundBlending(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* blending = SettingOf(&GraphicsSettings::groundBlending);
    GraphicsSetting* texturing = SettingOf(&GraphicsSettings::texturing);
    ComponentCommandContext* context = Context();
    if (blending == nullptr || texturing == nullptr || context == nullptr) return ScriptStatus::Next;
    const int32_t truth = v != 0 ? 1 : 0;
    // An unfinished scene makes the request end quietly: nothing is stored or reported, and the
    // script gets no error. It has to ask again once the world is built.
    if (truth == blending->value || !context->WorldSceneBuilt()) return ScriptStatus::Next;
    // Texturing goes off before the blend does, so there is no moment between the two applies with
    // texturing on over unblended ground. Turning the blend on leaves the texturing as it is.
    if (v == 0) Store(*texturing, texturing->Clamp(0));
    Store(*blending, blending->Clamp(truth));
    ReportDue();
    return ScriptStatus::Next;
}

// Any other value than the one held rebuilds the world, even one that
// clamps back to it: the scene is made again with the detail in force.
ScriptStatus* SetAnimDetail(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* s = SettingOf(&GraphicsSettings::animDetail);
    if (s == nullptr || v == s->value) return ScriptStatus::Next;
    Store(*s, s->Clamp(v));
    ReportDue();
    // The rebuild must follow Store, so that the new scene is made with the new detail and not the
    // old one.
    if (ComponentCommandContext* context = Context()) context->RebuildWorldScene();
    return ScriptStatus::Next;
}

// Scripts give VSync one higher than it is stored. In the game the frames
// take the new interval at once, with the value as the script gave it, not
// as the device's range clamped it.
ScriptStatus* SetVSync(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    GraphicsSetting* s = SettingOf(&GraphicsSettings::vSync);
    if (s == nullptr) return ScriptStatus::Next;
    // Subtracting as unsigned makes the lowest int32_t wrap round instead of overflowing, which is
    // undefined for signed numbers. In ordinary use 0 becomes -1 and 4 becomes 3.
    const auto proposed = static_cast<int32_t>(static_cast<uint32_t>(v) - 1u);
    Store(*s, s->Clamp(proposed));
    // The stored value and the interval can differ: if the range were cut to 0..1, a script's 4
    // would store 1 while the game view is given 3.
    if (ComponentCommandContext* context = Context()) context->SetGameViewSwapInterval(proposed);
    SendDisplayInfo();
    ReportDue();
    return ScriptStatus::Next;
}

// Unlike IsAdjustable, this lets the setting decide with the renderer at hand. Without a renderer
// it falls back to comparing the bounds, and a missing setting answers 0.
template <Member M>
ScriptStatus* IsAdjustableByClass(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    const GraphicsSetting* s = SettingOf(M);
    GraphicsRenderer* renderer = context ? context->SettingsRenderer() : nullptr;
    return PushInt(state, s && (renderer ? s->IsAdjustable(*renderer) : s->min != s->max) ? 1 : 0);
}

// Clamped into its own range; the cache's progress counts again whether or
// not the size moved.
ScriptStatus* SetDiskCacheSize(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    if (GraphicsSetting* s = SettingOf(&GraphicsSettings::diskCacheSize)) Store(*s, s->Clamp(v));
    ComponentCommandContext* context = Context();
    // Stands outside the setting's test, so the count restarts even if there was no setting to
    // store into.
    if (CacheProgressTracker* tracker = context ? context->CacheProgress() : nullptr) tracker->Reset();
    ReportDue();
    return ScriptStatus::Next;
}

// --- presets ---

struct PresetRow {
    Member member;
    // One value for each preset, indexed by the preset number less one: preset 3 reads values[2].
    int32_t values[5];
};

// In walking order; the last four rows are reordered for preset 5.
constexpr PresetRow kPresetRows[] = {
    {&GraphicsSettings::antialiasingMode, {0, 0, 1, 2, 2}},
    {&GraphicsSettings::antialiasingQuality, {0, 0, 0, 1, 2}},
    {&GraphicsSettings::bloom, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::dof, {0, 0, 0, 1, 1}},
    {&GraphicsSettings::drawDistance, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::lightingQuality, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::shadows, {0, 1, 1, 1, 1}},
    {&GraphicsSettings::shadowQuality, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::texturing, {0, 1, 1, 1, 1}},
    {&GraphicsSettings::textureQuality, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::water, {0, 0, 1, 2, 2}},
    {&GraphicsSettings::reflections, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::ambientOcclusion, {0, 0, 0, 0, 2}},
    {&GraphicsSettings::anisotropicFiltering, {0, 0, 1, 2, 3}},
    {&GraphicsSettings::volumetricLighting, {0, 0, 0, 0, 3}},
    {&GraphicsSettings::groundDecor, {0, 1, 1, 1, 1}},
    {&GraphicsSettings::groundBlending, {1, 1, 1, 1, 1}},
    {&GraphicsSettings::autoSetup, {1, 2, 3, 4, 5}},
};
// The zero-based place of the volumetricLighting row in the table. ApplyPreset finds the row by
// this number, so adding, removing or moving a row before it means changing the number too.
constexpr size_t kVolumetricRow = 14;

// Goes straight to Store, so the side steps of the single commands do not run: drawDistance does
// not set dof here, for instance. Linked settings therefore need rows that agree. Preset 4 has
// distance 2 with dof 1 and preset 3 has distance 1 with dof 0, as SetDrawDistance would choose.
void ApplyRow(const PresetRow& row, int preset) {
    if (GraphicsSetting* s = SettingOf(row.member)) Store(*s, s->Clamp(row.values[preset]));
}

// Every proposal clamped into its setting's range, so a preset never asks
// the device for more than it offers.
template <int Preset>
ScriptStatus* ApplyPreset(ScriptClient&, ScriptState&) {
    constexpr int column = Preset - 1;
    // Rows are stored and applied one at a time in table order, which puts the antialiasing mode
    // before its quality and the shadows before theirs. A row whose setting is missing is skipped
    // and the rest still apply.
    for (size_t i = 0; i < std::size(kPresetRows); ++i) {
        // For preset 5 the order is rows 0 to 13, then 15 to 17, and row 14 last, after the loop.
        // The other presets walk straight through.
        if (Preset == 5 && i == kVolumetricRow) continue;
        ApplyRow(kPresetRows[i], column);
    }
    if (Preset == 5) ApplyRow(kPresetRows[kVolumetricRow], column);
    // One report covers the whole preset, and it becomes due even when no value moved.
    ReportDue();
    return ScriptStatus::Next;
}

using S = GraphicsSettings;

}  // namespace

// Binds opcode numbers to the reading and range-checking commands. The numbers are how scripts
// reach a command, so a number must stay with its behaviour. Several settings have a getter but no
// range check or adjustability command.
void InstallGraphicsSettingsCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(211, &Get<&S::autoSetup>);
    installer.Install(54, &Get<&S::animDetail>);
    installer.Install(1, &Validate<&S::animDetail>);
    installer.Install(947, &IsAdjustable<&S::animDetail>);
    installer.Install(134, &Get<&S::anisotropicFiltering>);
    installer.Install(1240, &Validate<&S::anisotropicFiltering>);
    installer.Install(223, &IsAdjustable<&S::anisotropicFiltering>);
    installer.Install(1226, &Get<&S::antialiasingMode>);
    installer.Install(1000, &IsSet<&S::antialiasingMode>);
    installer.Install(1362, &Validate<&S::antialiasingMode>);
    installer.Install(329, &IsAdjustable<&S::antialiasingMode>);
    installer.Install(1369, &Get<&S::antialiasingQuality>);
    installer.Install(1251, &Validate<&S::antialiasingQuality>);
    installer.Install(774, &Get<&S::bloom>);
    installer.Install(729, &Validate<&S::bloom>);
    installer.Install(14, &IsAdjustable<&S::bloom>);
    installer.Install(375, &Get<&S::brightness>);
    installer.Install(855, &IsOn<&S::dof>);
    installer.Install(17, &Validate<&S::dof>);
    installer.Install(1410, &IsDofAdjustable);
    installer.Install(1389, &Get<&S::drawDistance>);
    installer.Install(746, &Get<&S::flickeringEffects>);
    installer.Install(553, &IsOn<&S::groundBlending>);
    installer.Install(103, &Validate<&S::groundBlending>);
    installer.Install(169, &IsAdjustable<&S::groundBlending>);
    installer.Install(1023, &IsOn<&S::groundDecor>);
    installer.Install(1395, &Validate<&S::groundDecor>);
    installer.Install(201, &IsAdjustable<&S::groundDecor>);
    installer.Install(243, &Get<&S::lightingQuality>);
    installer.Install(501, &Validate<&S::lightingQuality>);
    installer.Install(733, &IsAdjustable<&S::lightingQuality>);
    installer.Install(869, &Get<&S::shadows>);
    installer.Install(1316, &IsOn<&S::shadows>);
    installer.Install(1245, &IsSet<&S::shadows>);
    installer.Install(669, &Validate<&S::shadows>);
    installer.Install(821, &ValidateShadowsSwitch);
    installer.Install(850, &IsAdjustable<&S::shadows>);
    installer.Install(687, &IsShadowsChangeable);
    installer.Install(315, &Get<&S::shadowQuality>);
    installer.Install(209, &Validate<&S::shadowQuality>);
    installer.Install(996, &Get<&S::ambientOcclusion>);
    installer.Install(100, &Validate<&S::ambientOcclusion>);
    installer.Install(1212, &Get<&S::texturing>);
    installer.Install(165, &Validate<&S::texturing>);
    installer.Install(964, &IsAdjustable<&S::textureQuality>);
    installer.Install(892, &Get<&S::water>);
    installer.Install(318, &Validate<&S::water>);
    installer.Install(1140, &IsAdjustable<&S::water>);
    installer.Install(120, &Get<&S::reflections>);
    installer.Install(1099, &Validate<&S::reflections>);
    installer.Install(1218, &IsAdjustable<&S::reflections>);
    installer.Install(272, &GetVSync);
    // The -1 matches GetVSync, which adds 1: scripts pass 0..4 and the test runs on -1..3.
    installer.Install(332, &Validate<&S::vSync, -1>);
    installer.Install(783, &IsAdjustable<&S::vSync>);
    installer.Install(824, &Get<&S::volumetricLighting>);
    installer.Install(359, &Validate<&S::volumetricLighting>);
    installer.Install(221, &IsVolumetricLightingAdjustable);
    installer.Install(302, &Get<&S::resizableResolution>);
    installer.Install(502, &Validate<&S::resizableResolution>);
    installer.Install(89, &Get<&S::maxForegroundFps>);
    installer.Install(960, &Validate<&S::maxForegroundFps>);
    installer.Install(354, &IsAdjustable<&S::maxForegroundFps>);
    installer.Install(1213, &Get<&S::maxBackgroundFps>);
    installer.Install(526, &Validate<&S::maxBackgroundFps>);
    installer.Install(668, &IsAdjustable<&S::maxBackgroundFps>);
    installer.Install(481, &Get<&S::gameRenderScale>);
    installer.Install(368, &Validate<&S::gameRenderScale>);
    installer.Install(136, &Get<&S::interfaceScale>);
    installer.Install(1010, &ValidateInterfaceScale);
    installer.Install(1412, &Get<&S::customCursors>);
    installer.Install(673, &Get<&S::diskCacheSize>);
    // The one command in this list that changes a setting; the others read settings or answer
    // about them.
    installer.Install(1291, &SetDiskCacheSize);
    installer.Install(1315, &Get<&S::removeRoof>);
    installer.Install(924, &Get<&S::volumeMainEffects>);
    installer.Install(963, &Get<&S::volumeBackgroundEffects>);
    installer.Install(430, &Get<&S::volumeSpeech>);
    installer.Install(1270, &Get<&S::volumeMainMusic>);
    installer.Install(554, &Get<&S::volumeLoginMusic>);
}

// The template argument is the preset's number counted from 1, which is also the value its
// autoSetup row stores.
void InstallGraphicsPresetCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1092, &ApplyPreset<1>);
    installer.Install(468, &ApplyPreset<2>);
    installer.Install(74, &ApplyPreset<3>);
    installer.Install(127, &ApplyPreset<4>);
    installer.Install(5, &ApplyPreset<5>);
}

// Binds the commands that change settings. The template arguments of Change choose how the
// argument is clamped, when a report becomes due and, last, whether the display information is
// sent.
void InstallGraphicsSettingChangeCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(677, &ClearAutoSetup);
    installer.Install(181, &SetDrawDistance);
    installer.Install(1139, &Change<&S::maxBackgroundFps, &ClampSigned, kNoReport, false>);
    installer.Install(498, &Change<&S::maxForegroundFps, &ClampSigned, kNoReport, false>);
    installer.Install(1217, &Change<&S::flickeringEffects, &ClampSigned, kReport, false>);
    // The two scales clamp as unsigned, so a negative argument ends at the maximum. For the
    // interface scale this is the ordering its range check uses too.
    installer.Install(1014, &Change<&S::interfaceScale, &ClampUnsigned, kNoReport, false>);
    installer.Install(772, &Change<&S::gameRenderScale, &ClampUnsigned, kNoReport, false>);
    installer.Install(397, &SetTexturing);
    installer.Install(1421, &Change<&S::volumetricLighting, &ClampSigned, kReport, false>);
    installer.Install(1171, &Change<&S::bloom, &ClampSigned, kReport, false>);
    installer.Install(1297, &Change<&S::water, &ClampSigned, kReport, false>);
    installer.Install(56, &Change<&S::shadowQuality, &ClampSigned, kReport, false>);
    // The login music reports even when the volume stays the same; the speech and effects volumes
    // below return early on an equal value.
    installer.Install(720, &Change<&S::volumeLoginMusic, &ClampSigned, kReport, false>);
    installer.Install(208, &Change<&S::groundDecor, &ClampTruth, kReportUnlessUnchanged, false>);
    installer.Install(33, &Change<&S::dof, &ClampTruth, kReportUnlessUnchanged, false>);
    installer.Install(503, &SetRemoveRoof);
    installer.Install(85, &SetRemoveRoofOverride);
    installer.Install(158, &SetBrightness);
    installer.Install(851, &Change<&S::volumeSpeech, &ClampSigned, kReportUnlessEqual, false>);
    installer.Install(685, &SetVolumeMainMusic);
    installer.Install(314, &Change<&S::volumeBackgroundEffects, &ClampSigned, kReportUnlessEqual, false>);
    installer.Install(698, &Change<&S::volumeMainEffects, &ClampSigned, kReportUnlessEqual, false>);
    installer.Install(541, &Change<&S::reflections, &ClampSigned, kReport, true>);
    installer.Install(1383, &Change<&S::lightingQuality, &ClampSigned, kReport, true>);
    installer.Install(1159, &Change<&S::resizableResolution, &ClampSigned, kReport, true>);
    installer.Install(43, &Change<&S::antialiasingQuality, &ClampSigned, kReport, true>);
    installer.Install(480, &SetGroundBlending);
    installer.Install(1239, &SetVSync);
    installer.Install(645, &Change<&S::ambientOcclusion, &ClampSigned, kReport, true>);
    // Two opcodes set the shadows: this one is a switch that takes exactly 1 as on, the next takes
    // a level and clamps it to the range. Given 2, this one turns the shadows off, while the next
    // stores 2 if the range allows it.
    installer.Install(582, &SetShadows<&ClampIsOne>);
    installer.Install(912, &SetShadows<&ClampSigned>);
    installer.Install(141, &Change<&S::anisotropicFiltering, &ClampSigned, kReport, false>);
    installer.Install(968, &SetAnimDetail);
    installer.Install(568, &SetCustomCursors);
    installer.Install(474, &SetAntialiasingMode);
    // These last two answer a question and change nothing, although they are installed with the
    // change commands.
    installer.Install(1318, &IsAdjustableByClass<&S::interfaceScale>);
    installer.Install(1413, &IsAdjustableByClass<&S::gameRenderScale>);
}

}  // namespace kel

// Wiring of the state packets. The browser packet's address passes the web
// picture's address rule before the opener's own character check: the server
// may only send the player to a secure page.
#include "app/state_packet_wiring.h"

#include <algorithm>
#include <cstring>

#include "app/app_script_client.h"
#include "app/minimap_wiring.h"
#include "app/myr_app.h"
#include "asset/image/sprite_store.h"
#include "asset/image/web_image.h"
#include "audio/audio_system.h"
#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "console/client_console.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/scenery_definition.h"
#include "net/browser_debug_packets.h"
#include "net/component_value_packets.h"
#include "net/local_record_packets.h"
#include "net/marker_packet.h"
#include "net/packet_handler_owner.h"
#include "net/script_console_packets.h"
#include "platform/error_pages.h"
#include "script/script_manager.h"
#include "script/trigger_key.h"
#include "ui/interface_cache.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "world/actors/player_entity.h"
#include "world/actors/target_markers.h"

namespace kel {

namespace {

// Feeds server packets into the client's state. The installer fills one services struct per packet
// group with callbacks and pointers and moves it into that group's install call. Most callbacks
// look up their target, such as the console, the script manager or the registry, each time they
// run, so a target that does not exist yet makes the request do nothing. The minimap state is made
// first because the record and marker services point into it. The helpers before the installer do
// the longer work: marker conversion, debug commands, the address check and the merging of console
// completions.
constexpr uint32_t kPreloadSoundArchive = 14, kPreloadModelArchive = 47;

// A marker record as the scene asks for its marker: the record's trailing
// value names the arrow's model, its extras the blink period and the reach.
MarkerRequest MarkerRequestOf(const MarkerSlot& r) {
    MarkerRequest m;
    m.slot = r.slot;
    m.kind = r.kind;
    m.iconIndex = r.frame;
    m.arrowModelId = r.value;
    // A point marker is placed by map coordinates, every other kind by the index of the entity it
    // follows. The fields of the other case keep the defaults of MarkerRequest.
    if (r.kind == MarkerRequest::kPoint) {
        m.level = r.level;
        m.x = r.x;
        // The record's height becomes y, the vertical axis of the request; x and z span the
        // ground.
        m.y = r.height;
        m.z = r.z;
        m.pointValue = r.tileExtra;
    } else {
        m.targetIndex = r.entityIndex;
        m.actorValue = r.entityExtra;
    }
    return m;
}

void NoteServerChange(MyrApp& app) {
    // Without a script client there is no change log, and the change goes uncounted.
    if (!app.script.scriptClient) return;
    ++app.script.scriptClient->changeLog.updateCounter;
    app.script.scriptClient->changeLog.confirmFlag = 1;
}

bool LocalEnvironment(MyrApp& app) {
    // A missing environment parameter counts as not local, just as 0 does, so plain http stays
    // refused unless the parameter is there and set.
    const int32_t* environment = app.parameters.Environment();
    return environment != nullptr && *environment != 0;
}

void EnsureGroup(MyrApp& app, uint32_t archiveId, uint32_t group, uint8_t priority, bool urgent) {
    Kx9Client* kx9 = app.data.kx9Client.get();
    const ArchiveDescriptor* archive =
        app.data.archiveTable ? app.data.archiveTable->Get(archiveId) : nullptr;
    // A missing client, archive table or descriptor drops the request silently; callers get no
    // result and do not try again.
    if (kx9 && archive) kx9->EnsureGroupLoaded(*archive, group, priority, urgent);
}

// The server's debug commands that this client has: the tile texts, the
// hotspot components, the console and what it prints of the local player.
void DebugCommand(MyrApp& app, int32_t code) {
    Console* console = app.console.console.get();
    // The shared pointer keeps the player alive until the command is done; it may be null, so each
    // case that uses it tests it first.
    const std::shared_ptr<PlayerEntity> player = app.world.localPlayer.GetPlayer();
    switch (code) {
        case 10:
            app.world.tileTexts.clear();
            break;
        case 11:
            // The frame rate, as a whole number.
            if (console)
                console->Printf(console_kind::kPlain, "%d",
                                static_cast<int>(app.Frames().stats.framesPerSecond));
            break;
        // Prints nothing when the ground height cannot be told, rather than a misleading 0.
        case 16:
            if (console && player && app.interfaces.minimap) {
                int32_t height = 0;
                if (app.interfaces.minimap->GroundHeight(player->level,
                                                         static_cast<int32_t>(player->position[0]),
                                                         static_cast<int32_t>(player->position[2]), height))
                    console->Printf(console_kind::kPlain, "%d", height);
            }
            break;
        // Positions are divided by 512 and cut to whole numbers, so a position of 1300 prints as
        // 2.
        case 19:
            if (console && player)
                console->Printf(console_kind::kPlain, "%d %d",
                                static_cast<int32_t>(player->position[0] / 512),
                                static_cast<int32_t>(player->position[2] / 512));
            break;
        // Both codes share one branch: 25 shows the overlays, 21 hides them.
        case 21:
        case 25:
            if (InterfaceManager* manager = app.interfaces.interfaceManager.get())
                manager->overlays.visible = code == 25 ? 1 : 0;
            break;
        case 29:
            if (console) console->Toggle();
            break;
        case 6:
            if (Kx9Client* updates = app.data.kx9Client.get()) {
                const uint8_t message[6] = {7, 0, 0, 0, 0, 0};
                updates->SendRawOnLink(message, sizeof message);
            }
            break;
        case 14:
            if (Kx9Client* updates = app.data.kx9Client.get()) updates->CloseLink();
            break;
        default:
            break;
    }
}

// Splits at every single space and keeps empty words: "a  b" gives "a", "" and "b". The result
// holds at least one word even for an empty text, which is what lets callers take front() without
// a test.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= text.size()) {
        // find gives npos after the last space; min turns that into the end of the text, so the
        // last word is taken whole and the loop then stops.
        const size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // A text of blanks alone has no first character to keep and comes back empty.
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void SetInput(Console& console, const std::string& text) {
    console.input.text = text;
    // As the console's own completion does: typing goes on after what was
    // completed, not inside it where the caret stood.
    console.input.caret = console.input.Length();
    // An anchor of -1 is left as it is. Any other is pulled back into the new text, which may be
    // shorter than the one it was set in.
    if (console.input.anchor != -1)
        console.input.anchor = std::clamp(console.input.anchor, 0, console.input.Length());
}

}  // namespace

bool ServerUrlAllowed(const std::string& url, bool localEnvironment) {
    // Both checks must pass. The order matters only for cost, as a refusal by either ends in the
    // same log line, cut to 200 characters because the server chooses the length.
    if (WebImageUrlAllowed(url, localEnvironment) && IsOpenableUrl(url.c_str())) return true;
    // A server may ask again without end: through the limiter.
    Refusals().Log(
        "The server asked to open \"%.200s\" in the browser; refused: not a secure address", url.c_str());
    return false;
}

// Builds one list from the server's candidates and the local commands that start with the typed
// text, then acts on its size: none closes the list, one completes the input, several extend the
// input to their common start and show the list.
void ApplyServerCompletions(Console& console, const ConsoleCompletions& c) {
    std::vector<std::string> candidates;
    // Help texts belong to one answer; without this, names from an earlier answer would keep
    // theirs.
    console.serverHelp.clear();
    for (const std::string& candidate : c.candidates) {
        const size_t colon = candidate.find(':');
        // A candidate without a colon is a bare name and gets no help entry.
        if (colon == std::string::npos) {
            candidates.push_back(candidate);
            continue;
        }
        const std::string name = candidate.substr(0, colon);
        // Skips the colon and the one character after it: "give: adds an item" yields the help
        // "adds an item". For "give:" the start would lie past the end, where substr throws, so
        // the help is empty.
        console.serverHelp[name] =
            colon + 2 <= candidate.size() ? candidate.substr(colon + 2) : std::string();
        candidates.push_back(name);
    }
    std::vector<std::string> local;
    for (const ConsoleCommand& command : console.commands)
        if (command.name.compare(0, console.input.text.size(), console.input.text) == 0)
            local.push_back(command.name);
    // Sorted so that commands the server did not name are appended in alphabetical order.
    std::sort(local.begin(), local.end());
    for (const std::string& command : local) {
        const std::string word = Words(command).front();
        // Commands are matched by first word only, so a local "give <id>" takes the place of the
        // server's "give" instead of standing beside it.
        auto same = std::find_if(candidates.begin(), candidates.end(),
                                 [&](const std::string& other) { return Words(other).front() == word; });
        if (same != candidates.end())
            *same = command;
        else
            candidates.push_back(command);
    }
    if (candidates.empty()) {
        console.CloseCompletion();
        return;
    }
    if (candidates.size() == 1) {
        // Cuts at the first "<", where the parameters begin: "give <id>" becomes "give " with one
        // space, ready for the first argument. Without a "<", find returns npos and the whole
        // candidate is kept.
        SetInput(console, Trimmed(candidates[0].substr(0, candidates[0].find('<'))) + " ");
        console.CloseCompletion();
        return;
    }
    // Shrinks the common start candidate by candidate, beginning with at most 50 characters of the
    // first: "giveitem" and "givexp" leave 4, the length of "give".
    size_t common = std::min<size_t>(candidates[0].size(), 50);
    for (const std::string& other : candidates) {
        size_t k = 0;
        while (k < common && k < other.size() && other[k] == candidates[0][k]) ++k;
        common = k;
    }
    // The input only ever grows here; a common start no longer than the typed text leaves it and
    // the caret alone.
    if (common > console.input.text.size()) SetInput(console, candidates[0].substr(0, common));
    // Counted now because the next call moves the list away.
    const size_t listed = candidates.size();
    console.ShowCompletionList(std::move(candidates), true);
    console.completionIsLocal = false;
    if (!c.prefix.empty())
        console.Printf(console_kind::kMarkup, "%s%d%s matches, %s%d sent", "<col=ffff80>", c.serverMatches,
                       "</col>", "<col=ff8080>", static_cast<int>(listed));
}

// The callbacks hold a reference to the application, so it must outlive the installed handlers.
// The packet handlers must already exist, as they are dereferenced at once.
void InstallStatePacketWiring(MyrApp& app) {
    ConnectionArea& c = app.connection;
    ServerPacketTable& handlers = c.packetHandlers->Handlers();
    // Must come before the services that take raw pointers into it. Replacing it later without
    // installing the handlers again would leave those pointers dangling.
    c.minimapState = std::make_unique<MinimapServerState>();

    LocalRecordPacketServices record;
    record.localPlayer = [&app] { return &app.world.localPlayer; };
    record.camera = &app.world.camera;
    record.audio = [&app] { return app.sound.audioSystem.get(); };
    record.minimap = c.minimapState.get();
    record.minimapFlag = [&app](bool flag) {
        if (InterfaceManager* manager = app.interfaces.interfaceManager.get())
            manager->minimapFlag = flag ? 1 : 0;
    };
    record.noteServerChange = [&app] { NoteServerChange(app); };
    InstallLocalRecordPackets(handlers, std::move(record));

    MarkerPacketServices markers;
    markers.markers = &c.minimapState->markers;
    // Answers -1 when the store is enabled but its marker slot names no sprite, and 0 when there
    // is no store or the slot yields no frames; otherwise the number of frames.
    markers.markerFrames = [&app] {
        SpriteStore* store = app.interfaces.spriteStore.get();
        if (!store) return 0;
        if (store->Enabled() && store->slots[SpriteStore::kMarkerSlot].spriteId < 0) return -1;
        const SharedRef<SpriteFrameList> frames = store->GetSlot(SpriteStore::kMarkerSlot);
        return frames ? static_cast<int32_t>(frames->frames.size()) : 0;
    };
    TargetMarkerSet* targets = &app.world.actors.targetMarkers;
    markers.removeMarker = [targets](int32_t slot) { targets->Remove(slot); };
    markers.requestMarker = [targets](const MarkerSlot& record) {
        targets->Request(MarkerRequestOf(record));
    };
    InstallMarkerPacket(handlers, std::move(markers));

    BrowserDebugPacketServices browser;
    // The environment is read anew for each request, and the browser is reached only after the
    // address has passed.
    browser.openUrl = [&app](const std::string& url) {
        if (ServerUrlAllowed(url, LocalEnvironment(app))) OpenUrlInBrowser(url.c_str());
    };
    browser.debugCommand = [&app](int32_t code) { DebugCommand(app, code); };
    browser.camera = &app.world.camera;
    // Read once, here, unlike the lambdas: the value tables must have been made before this call
    // and must stay in place as long as the handlers do.
    browser.valueTables = c.valueTables.get();
    browser.noteServerChange = [&app] { NoteServerChange(app); };
    InstallBrowserDebugPackets(handlers, std::move(browser));

    ScriptConsolePacketServices scripts;
    scripts.runClientScript = [&app](const ScriptEvent& event) {
        // Counts every script event received, even when there is no script manager to run it.
        ++app.script.scriptRunCounter;
        if (app.script.scriptManager) app.script.scriptManager->DispatchEvent(event, kClientScriptLimit);
    };
    scripts.runTrigger = [&app](int32_t trigger) {
        if (app.script.scriptManager)
            app.script.scriptManager->RunTriggerScript(TriggerKey::Of(static_cast<uint32_t>(trigger)), -1,
                                                       -1);
    };
    scripts.localPlayer = [&app] { return &app.world.localPlayer; };
    scripts.consoleCommand = [&app](const std::string& line) {
        if (app.console.console) app.console.console->ExecuteFromServer(line);
    };
    scripts.consoleCompletions = [&app](const ConsoleCompletions& completions) {
        if (app.console.console) ApplyServerCompletions(*app.console.console, completions);
    };
    scripts.preloadSoundGroup = [&app](int32_t group) {
        if (app.sound.audioSystem)
            EnsureGroup(app, kPreloadSoundArchive, static_cast<uint32_t>(group), 2, false);
    };
    scripts.preloadSceneryModels = [&app](int32_t id, int32_t kind) {
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        // A request that arrives before the registry is ready is dropped, not kept for later.
        if (!registry || !registry->IsReady()) return;
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* found = registry->GetLocDefinition(id, &status);
        // The lookup may give no pointer, an empty reference or another kind of definition; all
        // three end as null here.
        const auto* scenery =
            found && *found ? dynamic_cast<const SceneryDefinition*>(found->Get()) : nullptr;
        if (!scenery) return;
        // The two lists run in parallel, shapes[i] naming the shape that modelLists[i] draws, and
        // the shorter one bounds the loop. With shapes 10 and 22 and a kind of 22, only the second
        // list is requested.
        for (size_t i = 0; i < scenery->modelLists.size() && i < scenery->shapes.size(); ++i)
            if (scenery->shapes[i] == kind)
                for (int32_t model : scenery->modelLists[i])
                    EnsureGroup(app, kPreloadModelArchive, static_cast<uint32_t>(model), 1, true);
    };
    InstallScriptConsolePackets(handlers, std::move(scripts));

    ComponentValuePacketServices values;
    values.setServerValue = [&app](int32_t componentId, uint32_t value) {
        InterfaceManager* manager = app.interfaces.interfaceManager.get();
        if (!manager || !manager->cache) return;
        LoadStatus status = LoadStatus::kNotYet;
        // The id packs the group in its upper 16 bits and the component's index in the lower:
        // 0x02050003 is component 3 of group 517.
        const InterfaceGroupRef& group = manager->cache->GetGroup(status, componentId >> 16, 0);
        const size_t index = static_cast<size_t>(componentId & 0xFFFF);
        // The index comes from the packet, so it is checked against the group. A value for a group
        // that is not ready is lost, not stored for later.
        if (status != LoadStatus::kReady || !group || index >= group->components.size()) return;
        if (const ComponentRef& component = group->components[index].component)
            component->serverValue = value;
    };
    values.ownEventSetting = [&app](int32_t componentId, EventMaskRecord& out) {
        InterfaceManager* manager = app.interfaces.interfaceManager.get();
        if (!manager || !manager->cache) return false;
        LoadStatus status = LoadStatus::kNotYet;
        const ComponentRef& component = manager->cache->GetComponent(status, componentId);
        // False means that no answer can be given yet. Once loading has ended the result is true,
        // and a component that does not exist leaves `out` as the caller set it.
        if (status == LoadStatus::kNotYet) return false;
        if (component) out = {component->eventMask, component->targetParameter};
        return true;
    };
    // The override table the walk's ops, drags and targets read.
    values.input = [&app]() -> ComponentInput* {
        InterfaceInputSystem* input = app.InterfaceInput();
        // Null while there is no input system; the pointer is fetched per call so that it follows
        // the current one.
        return input ? &input->input : nullptr;
    };
    values.noteServerChange = [&app] { NoteServerChange(app); };
    InstallComponentValuePackets(handlers, std::move(values));
}

}  // namespace kel

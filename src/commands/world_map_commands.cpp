// World map commands over the client's WorldMapSystem. Positions inside the
// state are relative to the map origin; the commands speak absolute map
// coordinates or game coordinates through the shown area. Without a world
// map component there is no state: the commands then read and write a blank
// one that nothing keeps, so a script run early changes nothing.
#include "commands/world_map_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "core/text/coord_grid.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/instruction_support.h"
#include "ui/special/world_map.h"
#include "world/scene/world_map_data.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// Without a live state every call builds a new blank and destroys the one before. A reference from
// an earlier call must therefore not be used after another call, so commands take it once and keep
// it. Writes to a blank are gone by the next command.
WorldMapState& State() {
    WorldMapSystem* system = WorldMapSystem::Get();
    if (system != nullptr && system->state) return *system->state;
    static std::unique_ptr<WorldMapState> blank;
    blank = std::make_unique<WorldMapState>(nullptr);
    return *blank;
}

// Level from bit 28 up, x in bits 14 to 27, z in bits 0 to 13. Level 1, x 3200, z 3200 gives
// 268435456 + 52428800 + 3200 = 320867456. The shifts run on unsigned values so that a high level
// cannot overflow a signed one. The masks keep x and z from spilling into their neighbours.
int32_t Pack(int32_t level, int32_t x, int32_t z) {
    return static_cast<int32_t>(static_cast<uint32_t>(level) << 28 | static_cast<uint32_t>(x & 0x3fff) << 14 |
                                static_cast<uint32_t>(z & 0x3fff));
}

// The second value ends on top of the stack. If the first push fails the second is not tried.
ScriptStatus* PushPair(ScriptState& state, int32_t a, int32_t b) {
    if (PushInt(state, a) != ScriptStatus::Next) return ScriptErrorStatus();
    return PushInt(state, b);
}

// ---------------------------------------------------------------- area and view

ScriptStatus* GetArea(ScriptClient&, ScriptState& state) {
    return PushInt(state, State().areaId);
}

// One body for three commands: the area alone, the area with a coordinate, and the latter with the
// Centre flag set. Centre has no effect without a coordinate, as that branch passes false.
template <bool WithCoord, bool Centre>
ScriptStatus* SetArea(ScriptClient&, ScriptState& state) {
    int32_t id = 0, coord = -1;
    if constexpr (WithCoord) {
        if (!PopInts(state, id, coord)) return ScriptErrorStatus();
    } else if (!PopInts(state, id)) {
        return ScriptErrorStatus();
    }
    if constexpr (WithCoord) {
        // Only x and z go on to the state; the level in the packed coordinate is dropped.
        const CoordGrid c = CoordGrid::FromPacked(coord);
        State().SetArea(id, static_cast<int32_t>(c.x), static_cast<int32_t>(c.z), Centre);
    } else {
        // Passes -1 for both x and z where the other branch passes a real position.
        State().SetArea(id, -1, -1, false);
    }
    return ScriptStatus::Next;
}

// Asks the system directly instead of going through State(), which would build a blank only to
// reset it.
ScriptStatus* ResetMap(ScriptClient&, ScriptState&) {
    WorldMapSystem* system = WorldMapSystem::Get();
    if (system != nullptr && system->state) system->state->Reset();
    return ScriptStatus::Next;
}

// FindNearestElement tests for the same value before it reads the element list, so the two must
// change together.
ScriptStatus* IsLoaded(ScriptClient&, ScriptState& state) {
    return PushInt(state, State().loadState == 8);
}

// Adding the origin turns the stored position into absolute map coordinates: position 152 with
// origin 2048 reads 2200.
ScriptStatus* GetCentre(ScriptClient&, ScriptState& state) {
    const WorldMapState& s = State();
    return PushPair(state, s.positionX + s.originX, s.positionZ + s.originZ);
}

ScriptStatus* SetCentre(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    const CoordGrid c = CoordGrid::FromPacked(coord);
    WorldMapState& s = State();
    // The view jumps: the target goes with it, so no easing follows.
    s.positionX = s.targetX = std::clamp(static_cast<int32_t>(c.x) - s.originX, 0, std::max(s.width, 0));
    // std::clamp needs a lower bound no greater than the upper, hence the max with 0 for a
    // negative height. With origin 3000 and height 500, z 3600 becomes 600 and is held at 500,
    // while z 2900 becomes -100 and is held at 0.
    s.positionZ = s.targetZ = std::clamp(static_cast<int32_t>(c.z) - s.originZ, 0, std::max(s.height, 0));
    return ScriptStatus::Next;
}

// Writes only the target, where SetCentre writes the position as well. The position is left to
// ease towards it.
ScriptStatus* PanTo(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    const CoordGrid c = CoordGrid::FromPacked(coord);
    WorldMapState& s = State();
    // Not clamped here: the easing brings the view back inside once it moves.
    s.targetX = static_cast<int32_t>(c.x) - s.originX;
    s.targetZ = static_cast<int32_t>(c.z) - s.originZ;
    return ScriptStatus::Next;
}

ScriptStatus* PanToGameCoord(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    const CoordGrid c = CoordGrid::FromPacked(coord);
    WorldMapState& s = State();
    int32_t mx = 0, mz = 0;
    // The conversion needs an area and a coordinate that the area maps. If either is missing the
    // old target stays, so a pan already under way goes on.
    if (s.area && s.area->GameToMap(c.level, static_cast<int32_t>(c.x), static_cast<int32_t>(c.z), mx, mz)) {
        s.targetX = mx - s.originX;
        s.targetZ = mz - s.originZ;
    }
    return ScriptStatus::Next;
}

// Shared by the two map-to-game commands; takes absolute map coordinates and pushes the game x and
// z. The level is received but not pushed.
ScriptStatus* MapToGameOf(ScriptState& state, int32_t x, int32_t z) {
    const WorldMapState& s = State();
    int32_t level = 0, gx = -1, gz = -1;
    // Both are set back to -1 on failure, whatever the conversion left in them, so a script never
    // sees half a coordinate.
    if (!s.area || !s.area->MapToGame(x, z, level, gx, gz)) gx = gz = -1;
    return PushPair(state, gx, gz);
}

ScriptStatus* GetCentreGameCoord(ScriptClient&, ScriptState& state) {
    const WorldMapState& s = State();
    return MapToGameOf(state, s.positionX + s.originX, s.positionZ + s.originZ);
}

// The level inside the packed coordinate plays no part; only x and z are converted.
ScriptStatus* MapCoordToGameCoord(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    const CoordGrid c = CoordGrid::FromPacked(coord);
    return MapToGameOf(state, static_cast<int32_t>(c.x), static_cast<int32_t>(c.z));
}

// The reverse of MapCoordToGameCoord, but here the level does count, as it is handed to the area's
// conversion. No area or no match answers -1 and -1.
ScriptStatus* GameCoordToMapCoord(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    const CoordGrid c = CoordGrid::FromPacked(coord);
    const WorldMapState& s = State();
    int32_t mx = -1, mz = -1;
    if (!s.area || !s.area->GameToMap(c.level, static_cast<int32_t>(c.x), static_cast<int32_t>(c.z), mx, mz))
        mx = mz = -1;
    return PushPair(state, mx, mz);
}

ScriptStatus* GetVisibleSize(ScriptClient&, ScriptState& state) {
    const WorldMapState& s = State();
    return PushPair(state, s.visibleWidth, s.visibleHeight);
}

ScriptStatus* SetZoomPercent(ScriptClient&, ScriptState& state) {
    int32_t percent = 0;
    if (!PopInts(state, percent)) return ScriptErrorStatus();
    WorldMapState& s = State();
    // Only the target zoom is set. If the percent maps to the zoom already shown, the test below
    // fails and a running pan is left alone.
    s.targetZoom = WorldMapZoomForPercent(percent);
    // A zoom stops a pan in progress where it stands.
    if (s.targetZoom != s.zoom) {
        s.targetX = s.positionX;
        s.targetZ = s.positionZ;
    }
    return ScriptStatus::Next;
}

// Reads the target and not the current zoom, so a script gets back the zoom that was asked for
// even before the view has reached it.
ScriptStatus* GetZoomPercent(ScriptClient&, ScriptState& state) {
    return PushInt(state, WorldMapPercentForZoom(State().targetZoom));
}

// ---------------------------------------------------------------- the areas of the data

// The data's areas once loaded; not yet while it loads. Without data (no
// archive to read it from) every area is missing.
LoadStatus Areas(const std::vector<SharedRef<WorldMapArea>>*& out) {
    // Cleared first, so each early return leaves the caller with no list.
    out = nullptr;
    WorldMapSystem* system = WorldMapSystem::Get();
    WorldMapData* data = system && system->host ? system->host->Data() : nullptr;
    // Ready with a null list, not kNotYet: a command that waited for data that is not there would
    // be suspended again each time it ran.
    if (data == nullptr) return LoadStatus::kReady;
    // Only kNotYet makes the caller wait. Any other result, a failed load included, goes on with
    // the list as it stands.
    if (data->EnsureLoaded() == LoadStatus::kNotYet) return LoadStatus::kNotYet;
    // Points into the list the data owns; nothing is copied, so the pointer is for use within the
    // running command only.
    out = &data->Areas();
    return LoadStatus::kReady;
}

// A walk in list order: empty entries are skipped and the first area with the id wins. A null list
// is allowed and finds nothing.
const WorldMapArea* AreaById(const std::vector<SharedRef<WorldMapArea>>* areas, int32_t id) {
    if (areas == nullptr) return nullptr;
    for (const SharedRef<WorldMapArea>& a : *areas)
        if (a && a->areaId == id) return a.Get();
    return nullptr;
}

// Pops the area id; Retry with it pushed back while the data loads.
ScriptStatus* AreaArgument(ScriptState& state, const WorldMapArea*& area) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const std::vector<SharedRef<WorldMapArea>>* areas = nullptr;
    if (Areas(areas) == LoadStatus::kNotYet) {
        // The stack must look as it did before the command, or the repeated run would pop some
        // other value as the id.
        PushInt(state, id);
        return ScriptStatus::Suspend;
    }
    // An unknown id leaves the area null but still returns Next; each caller then pushes its own
    // answer for a missing area.
    area = AreaById(areas, id);
    return ScriptStatus::Next;
}

ScriptStatus* AreaZoomPercent(ScriptClient&, ScriptState& state) {
    const WorldMapArea* a = nullptr;
    // Anything but Next is returned as it is, so both a suspend and an error reach the script
    // runner before a result is pushed. The other commands that take an area id do the same.
    if (ScriptStatus* s = AreaArgument(state, a); s != ScriptStatus::Next) return s;
    return PushInt(state, a ? a->value : -1);
}

// Pushes x, z + height, x + width, z. A rectangle at 3000, 3000 that is 200 wide and 100 high
// gives 3000, 3100, 3200, 3000. A missing area gives four zeros, so the count on the stack never
// changes.
ScriptStatus* AreaBounds(ScriptClient&, ScriptState& state) {
    const WorldMapArea* a = nullptr;
    if (ScriptStatus* s = AreaArgument(state, a); s != ScriptStatus::Next) return s;
    int32_t v[4] = {0, 0, 0, 0};
    if (a) {
        const MapRect& b = a->worldBounds;
        v[0] = b.x;
        v[1] = b.z + b.height;
        v[2] = b.x + b.width;
        v[3] = b.z;
    }
    for (int32_t x : v)
        if (PushInt(state, x) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

// A missing area reads as 0 by 0.
ScriptStatus* AreaSize(ScriptClient&, ScriptState& state) {
    const WorldMapArea* a = nullptr;
    if (ScriptStatus* s = AreaArgument(state, a); s != ScriptStatus::Next) return s;
    return a ? PushPair(state, a->worldBounds.width, a->worldBounds.height) : PushPair(state, 0, 0);
}

ScriptStatus* AreaDefaultCoord(ScriptClient&, ScriptState& state) {
    const WorldMapArea* a = nullptr;
    if (ScriptStatus* s = AreaArgument(state, a); s != ScriptStatus::Next) return s;
    // Two different answers for nothing: 0 for an unknown area, -1 for an area whose origin has
    // level -1. The second is tested before packing, as level -1 would fill the top four bits and
    // give what looks like a coordinate.
    if (a == nullptr) return PushInt(state, 0);
    const CoordGrid& o = a->origin;
    return PushInt(state,
                   o.level == -1 ? -1 : Pack(o.level, static_cast<int32_t>(o.x), static_cast<int32_t>(o.z)));
}

// A missing area gives an empty text, not an error.
ScriptStatus* AreaName(ScriptClient&, ScriptState& state) {
    const WorldMapArea* a = nullptr;
    if (ScriptStatus* s = AreaArgument(state, a); s != ScriptStatus::Next) return s;
    return instructions::PushText(state, a ? std::string_view(a->secondName.CStr()) : std::string_view());
}

ScriptStatus* AreaAt(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    WorldMapSystem* system = WorldMapSystem::Get();
    WorldMapData* data = system && system->host ? system->host->Data() : nullptr;
    // No data at all answers at once; only data that is still loading suspends the script.
    if (data == nullptr) return PushInt(state, -1);
    SharedRef<WorldMapArea> found;
    const LoadStatus s = data->FindArea(found, CoordGrid::FromPacked(coord));
    if (s == LoadStatus::kNotYet) {
        // Goes back on the stack for the next run, as in AreaArgument.
        PushInt(state, coord);
        return ScriptStatus::Suspend;
    }
    // A failed search and a search that found no area both answer -1.
    return PushInt(state, s == LoadStatus::kReady && found ? found->areaId : -1);
}

ScriptStatus* IsCoordInArea(ScriptClient&, ScriptState& state) {
    int32_t coord = 0, id = 0;
    if (!PopInts(state, coord, id)) return ScriptErrorStatus();
    const std::vector<SharedRef<WorldMapArea>>* areas = nullptr;
    if (Areas(areas) == LoadStatus::kNotYet) {
        // Pushed back in the order PopInts names them, coordinate first and id on top. Swapped,
        // the next run would read each as the other.
        PushInt(state, coord);
        PushInt(state, id);
        return ScriptStatus::Suspend;
    }
    const CoordGrid c = CoordGrid::FromPacked(coord);
    // Stays false for an unknown id, for an area not marked shown and for missing data. Every
    // entry with the id is tried, so one that holds the column is enough, where AreaById stops at
    // the first.
    bool in = false;
    // The level is not looked at: a listed area holds the column.
    if (areas != nullptr)
        for (const SharedRef<WorldMapArea>& a : *areas)
            if (a && a->areaId == id && a->shown == 1 &&
                a->Contains(static_cast<int32_t>(c.x), static_cast<int32_t>(c.z)))
                in = true;
    return PushInt(state, in);
}

// ---------------------------------------------------------------- elements and hiding

ScriptStatus* FindNearestElement(ScriptClient&, ScriptState& state) {
    int32_t definition = 0, coord = 0;
    if (!PopInts(state, definition, coord)) return ScriptErrorStatus();
    const WorldMapState& s = State();
    // Before the map is loaded the answer is -1, the same as for no match; the script is not
    // suspended.
    if (s.loadState != 8) return PushInt(state, -1);
    const CoordGrid c = CoordGrid::FromPacked(coord);
    // The elements are stored relative to the origin, so the asked point is brought into the same
    // frame before distances are taken.
    const int32_t px = static_cast<int32_t>(c.x) - s.originX, pz = static_cast<int32_t>(c.z) - s.originZ;
    const WorldMapElement* best = nullptr;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    // Hide flags are not looked at, so a hidden element can be the nearest. Nor is the level of
    // the asked coordinate, so one on another level can win.
    for (const WorldMapElement& e : s.elements) {
        if (e.definitionId != definition) continue;
        const int32_t dx = e.x - px, dz = e.z - pz;
        // Squares are enough for comparing: offsets 3 and 4 give 25 and beat 5 and 1, which give
        // 26. With both points inside the 14-bit map range a difference is at most 16383, so the
        // sum stays at or below 536805378 and fits in 32 bits.
        const int32_t d = dx * dx + dz * dz;
        // Strictly nearer: the first in list order wins a tie.
        if (best == nullptr || d < bestDistance) {
            best = &e;
            bestDistance = d;
        }
    }
    if (best == nullptr) return PushInt(state, -1);
    // The origin is added back before packing, since scripts expect absolute map coordinates.
    return PushInt(state, Pack(best->level, best->x + s.originX, best->z + s.originZ));
}

// The hidden-by-id byte of a map-element definition; null for an id past
// the definitions, which is the script's error.
uint8_t* HiddenById(WorldMapState& s, int32_t id) {
    // Negative ids are refused before the cast to size_t. The returned pointer leads into the
    // state's own vector, so it must not be kept past a resize or past the state itself.
    if (id < 0 || static_cast<size_t>(id) >= s.hiddenById.size()) return nullptr;
    return &s.hiddenById[static_cast<size_t>(id)];
}

ScriptStatus* IsElementHidden(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const uint8_t* hidden = HiddenById(State(), id);
    // An id out of range is an error here, while an unknown category in IsCategoryHidden just
    // reads as not hidden.
    if (hidden == nullptr) return ScriptErrorStatus();
    return PushInt(state, *hidden);
}

ScriptStatus* SetElementHidden(ScriptClient&, ScriptState& state) {
    int32_t id = 0, value = 0;
    if (!PopInts(state, id, value)) return ScriptErrorStatus();
    WorldMapState& s = State();
    uint8_t* hidden = HiddenById(s, id);
    if (hidden == nullptr) return ScriptErrorStatus();
    *hidden = value == 1;
    // Reached only with a valid id: unlike SetHidden, a bad id here leaves the refresh time alone.
    // Without this the cached map could go on showing the old choice.
    s.cacheRefreshMs = 0;
    return ScriptStatus::Next;
}

ScriptStatus* IsCategoryHidden(ScriptClient&, ScriptState& state) {
    int32_t category = 0;
    if (!PopInts(state, category)) return ScriptErrorStatus();
    const WorldMapState& s = State();
    // Looked up with find, so asking about a category does not add an entry for it.
    const auto it = s.categoryHidden.find(category);
    return PushInt(state, it != s.categoryHidden.end() && it->second);
}

ScriptStatus* SetCategoryHidden(ScriptClient&, ScriptState& state) {
    int32_t category = 0, value = 0;
    if (!PopInts(state, category, value)) return ScriptErrorStatus();
    WorldMapState& s = State();
    // Creates the entry when the category is new. Showing a category again stores false and does
    // not remove the entry.
    s.categoryHidden[category] = value == 1;
    s.cacheRefreshMs = 0;
    return ScriptStatus::Next;
}

// Null for a layer other than 0, 1 or 2, which IsHidden and SetHidden turn into a script error. A
// new layer needs only a case here.
bool* LayerFlag(WorldMapState& s, int32_t layer) {
    switch (layer) {
        case 0:
            return &s.hideElements;
        case 1:
            return &s.hideWalls;
        case 2:
            return &s.hideMapScenes;
        default:
            return nullptr;
    }
}

// The range is tested before the array is indexed, so sizes outside 0 to 2 give null.
bool* LabelSizeFlag(WorldMapState& s, int32_t size) {
    return size >= 0 && size <= 2 ? &s.hideLabelSize[size] : nullptr;
}

// The lookup is a template argument, so layers and label sizes share one body yet install as
// separate commands with their own index ranges.
template <bool* (*Flag)(WorldMapState&, int32_t)>
ScriptStatus* IsHidden(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const bool* flag = Flag(State(), index);
    if (flag == nullptr) return ScriptErrorStatus();
    return PushInt(state, *flag);
}

// The writing half of IsHidden, with the same lookups. Only the value 1 hides; any other shows.
template <bool* (*Flag)(WorldMapState&, int32_t)>
ScriptStatus* SetHidden(ScriptClient&, ScriptState& state) {
    int32_t index = 0, value = 0;
    if (!PopInts(state, index, value)) return ScriptErrorStatus();
    WorldMapState& s = State();
    // The refresh is forced before the index is checked, as the map has it.
    s.cacheRefreshMs = 0;
    bool* flag = Flag(s, index);
    if (flag == nullptr) return ScriptErrorStatus();
    *flag = value == 1;
    return ScriptStatus::Next;
}

ScriptStatus* GetScriptFlag(ScriptClient&, ScriptState& state) {
    return PushInt(state, State().scriptFlag);
}

ScriptStatus* SetScriptFlag(ScriptClient&, ScriptState& state) {
    int32_t value = 0;
    if (!PopInts(state, value)) return ScriptErrorStatus();
    State().scriptFlag = value == 1;
    return ScriptStatus::Next;
}

// The cursor's next listed element: its definition and packed map
// coordinate, -1 and -1 past the last.
ScriptStatus* PushElement(ScriptState& state, WorldMapState& s) {
    // Each call moves the state's cursor on, so it must run just once per command. Level -1 marks
    // the end of the list.
    const WorldMapElement& e = s.NextElement();
    if (e.level == -1) return PushPair(state, -1, -1);
    // Definition first, packed coordinate on top, with the origin added to make the position
    // absolute.
    return PushPair(state, e.definitionId, Pack(e.level, s.originX + e.x, s.originZ + e.z));
}

ScriptStatus* FirstElement(ScriptClient&, ScriptState& state) {
    WorldMapState& s = State();
    // Winds the cursor back, then takes one step like NextElement does, so this command already
    // delivers the first element. A script that calls NextElement next gets the second.
    s.elementCursor = -1;
    return PushElement(state, s);
}

ScriptStatus* NextElement(ScriptClient&, ScriptState& state) {
    return PushElement(state, State());
}

ScriptStatus* CentreOnGameCoord(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    WorldMapState& s = State();
    // The coordinate is popped by now, so a map without an area leaves the stack as a successful
    // call would.
    if (!s.area) return ScriptStatus::Next;
    const CoordGrid c = CoordGrid::FromPacked(coord);
    int32_t mx = 0, mz = 0;
    // A coordinate the area does not map leaves both position and target untouched.
    if (!s.area->GameToMap(c.level, static_cast<int32_t>(c.x), static_cast<int32_t>(c.z), mx, mz))
        return ScriptStatus::Next;
    // Position and target are set together, so the view jumps, where PanToGameCoord sets the
    // target alone and does not clamp. The bounds are those of SetCentre.
    s.positionX = s.targetX = std::clamp(mx - s.originX, 0, std::max(s.width, 0));
    s.positionZ = s.targetZ = std::clamp(mz - s.originZ, 0, std::max(s.height, 0));
    return ScriptStatus::Next;
}

// ---------------------------------------------------------------- flashes

template <bool Category>
ScriptStatus* FlashKey(ScriptClient&, ScriptState& state) {
    int32_t key = 0;
    if (!PopInts(state, key)) return ScriptErrorStatus();
    WorldMapState& s = State();
    // One command per list: the key is an element or a category depending on the template
    // argument, and the same number in the two lists means two separate flashes.
    s.Flash(Category ? s.categoryFlashes : s.elementFlashes, key);
    return ScriptStatus::Next;
}

// Empties both lists; the flash period, count and forever settings keep their values.
ScriptStatus* ClearFlashes(ScriptClient&, ScriptState&) {
    WorldMapState& s = State();
    s.elementFlashes.clear();
    s.categoryFlashes.clear();
    return ScriptStatus::Next;
}

// The field and its default are template arguments, so the defaults live in the install list: 50
// for the period and 3 for the count.
template <int32_t WorldMapState::*Field, int32_t Default>
ScriptStatus* ResetFlashSetting(ScriptClient&, ScriptState&) {
    State().*Field = Default;
    return ScriptStatus::Next;
}

// Stores the value as given, with no range applied. ResetFlashSetting on the same field undoes it.
template <int32_t WorldMapState::*Field>
ScriptStatus* SetFlashSetting(ScriptClient&, ScriptState& state) {
    int32_t value = 0;
    if (!PopInts(state, value)) return ScriptErrorStatus();
    State().*Field = value;
    return ScriptStatus::Next;
}

// Only 1 turns it on; any other value turns it off.
ScriptStatus* SetFlashForever(ScriptClient&, ScriptState& state) {
    int32_t value = 0;
    if (!PopInts(state, value)) return ScriptErrorStatus();
    State().flashForever = value == 1;
    return ScriptStatus::Next;
}

}  // namespace

// Templates are installed once per variant, so paired commands must name the same argument: 1423
// reads and 228 writes the layer flags, 726 reads and 761 writes the label sizes. For flashes, 803
// takes an element key and 1197 a category key.
void InstallWorldMapCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(265, &GetArea);
    installer.Install(235, &SetArea<false, false>);
    installer.Install(989, &SetArea<true, true>);
    installer.Install(1186, &SetArea<true, false>);
    installer.Install(384, &ResetMap);
    installer.Install(41, &IsLoaded);
    installer.Install(1419, &GetCentre);
    installer.Install(898, &SetCentre);
    installer.Install(1337, &PanTo);
    installer.Install(91, &PanToGameCoord);
    installer.Install(660, &GetCentreGameCoord);
    installer.Install(130, &MapCoordToGameCoord);
    installer.Install(382, &GameCoordToMapCoord);
    installer.Install(319, &GetVisibleSize);
    installer.Install(1428, &SetZoomPercent);
    installer.Install(72, &GetZoomPercent);
    installer.Install(1063, &AreaZoomPercent);
    installer.Install(1046, &AreaBounds);
    installer.Install(995, &AreaSize);
    installer.Install(349, &AreaDefaultCoord);
    installer.Install(789, &AreaName);
    installer.Install(972, &AreaAt);
    installer.Install(937, &IsCoordInArea);
    installer.Install(1309, &FindNearestElement);
    installer.Install(1407, &IsElementHidden);
    installer.Install(16, &SetElementHidden);
    installer.Install(75, &IsCategoryHidden);
    installer.Install(573, &SetCategoryHidden);
    installer.Install(1423, &IsHidden<&LayerFlag>);
    installer.Install(228, &SetHidden<&LayerFlag>);
    installer.Install(726, &IsHidden<&LabelSizeFlag>);
    installer.Install(761, &SetHidden<&LabelSizeFlag>);
    installer.Install(1157, &GetScriptFlag);
    installer.Install(956, &SetScriptFlag);
    installer.Install(803, &FlashKey<false>);
    installer.Install(1197, &FlashKey<true>);
    installer.Install(71, &ClearFlashes);
    installer.Install(1301, &ResetFlashSetting<&WorldMapState::flashPeriod, 50>);
    installer.Install(831, &SetFlashSetting<&WorldMapState::flashPeriod>);
    installer.Install(701, &ResetFlashSetting<&WorldMapState::flashCount, 3>);
    installer.Install(1091, &SetFlashSetting<&WorldMapState::flashCount>);
    installer.Install(1107, &SetFlashForever);
    installer.Install(650, &FirstElement);
    installer.Install(966, &NextElement);
    installer.Install(896, &CentreOnGameCoord);
}

}  // namespace kel

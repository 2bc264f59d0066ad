// What the component commands reach of the interface system: the group cache,
// the change log, the component event queue and the layout of one component.
// The application sets it once at start-up; until then the commands find no
// components and end their runs with an error.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"

struct SDL_Window;

namespace kel {

class ObjectStack;
class PlayerEntity;
class SceneryObjectEntity;
struct BoundingBox;
struct ScreenRect;
class PlayerTable;
struct Matrix4;
struct StatEntry;

class Backdrop;
class CameraSystem;
class ChatHistory;
class ChatNameList;
class ShaderProgramCache;
struct RecordGrid;
struct GroupRecordHolder;
struct ChannelRoster;
struct FrameStats;
class CacheProgressTracker;
class ComponentChangeLog;
class ComponentHost;
class ComponentInput;
class ComponentEventQueues;
class DefinitionSource;
class InterfaceCache;
class InterfaceComponent;
class InterfaceManager;
class ItemContainerStore;
class LocalPlayerState;
class ValueTableSet;
class GraphicsBenchmark;
class GraphicsFeatureSet;
class GraphicsRenderer;
class GraphicsSettings;
class LoadingScreen;
class LoginConnection;
class LoginFlow;
class AccountAppealRequest;
class MiniMenu;
class PlayerGroupState;
class Canvas2D;
class WindowViewport;
class ServerConnector;
class SubInterfaces;
class TextureManager;
struct InterfaceGroup;
struct LoginInfo;

// Main thread only, like every script command.
class ComponentCommandContext {
public:
    virtual ~ComponentCommandContext() = default;
    virtual InterfaceCache* Interfaces() = 0;
    // Null: changes are not recorded.
    virtual ComponentChangeLog* ChangeLog() = 0;
    // Null: raised hooks are dropped.
    virtual ComponentEventQueues* Events() = 0;
    // The interface's op step; null: ops do nothing.
    virtual ComponentInput* Input() { return nullptr; }
    // The root interface's id, -1 for none.
    virtual int32_t RootInterface() { return -1; }
    // The table of open sub-interfaces; null: none can be opened.
    virtual SubInterfaces* SubInterfaceTable() { return nullptr; }
    // What the components a script creates draw through; null: none are made.
    virtual ComponentHost* Host() { return nullptr; }
    // The manager whose layout the commands use; null: nothing is laid out.
    virtual InterfaceManager* Manager() { return nullptr; }
    // Lays the component out again inside its parent (the host of its
    // sub-interface for a top-level one, the canvas for a root), and a
    // container's children after it, without resize announcements.
    virtual void LayoutComponent(InterfaceComponent& component, InterfaceGroup* group);

    // The loading commands' objects; null: those commands read defaults.
    virtual CacheProgressTracker* CacheProgress() { return nullptr; }
    // True when this process holds the instance lock, taking it first when
    // it is free.
    virtual bool HoldsInstanceLock() { return false; }
    virtual LoadingScreen* ScriptLoadingScreen() { return nullptr; }
    virtual Backdrop* BackdropOf() { return nullptr; }
    // The cache's groups as the definitions read them; null: nothing is asked for.
    virtual DefinitionSource* CacheGroups() { return nullptr; }
    virtual TextureManager* Textures() { return nullptr; }
    // The local player's entity; null while it is out of the world.
    virtual PlayerEntity* LocalPlayerEntity() { return nullptr; }
    // The client's player table; null: no player can be found by name.
    virtual PlayerTable* Players() { return nullptr; }

    // The login commands' objects; without a login flow they change nothing
    // and read the words' defaults.
    virtual LoginFlow* Login() { return nullptr; }
    // The account-appeal exchange; null: command 500 answers 0.
    virtual AccountAppealRequest* AccountAppeal() { return nullptr; }
    // The world, lobby and update endpoints; null: the world commands read
    // -1 and choose nothing.
    virtual ServerConnector* Connector() { return nullptr; }
    // Whether the client runs against the live environment, whose worlds
    // share one pair of ports.
    virtual bool InLiveEnvironment() { return true; }
    // The client state (30 in game); 0 before the client has one.
    virtual int32_t ClientState() { return 0; }
    // The one-time login: its initiate request unless it runs already, and
    // stopping its poll (the request told to stop, the running flag cleared).
    virtual void StartOneTimeLogin() {}
    virtual void StopOneTimeLogin() {}
    // The packet handlers' disconnect reason; 0 before any link was lost.
    virtual void SetDisconnectReason(int32_t) {}
    virtual int32_t DisconnectReason() { return 0; }

    // The client information commands' facts: a numbered launch parameter's
    // integer (0 when not given), the language index, whether the client's
    // window has the keyboard focus, the world flag of the last login reply,
    // and the second connection; null: its words read as never asked.
    virtual int32_t LaunchInteger(int32_t) { return 0; }
    virtual int32_t LanguageIndex() { return 0; }
    virtual bool HasKeyboardFocus() { return false; }
    virtual bool LoginWorldFlag() { return false; }
    // The login reply record's reply flag (0 after a lobby login) and the
    // timer a server packet sets, in client ticks.
    virtual bool LoginReplyFlag() { return false; }
    virtual int32_t LoginTimer() { return 0; }
    virtual LoginConnection* SecondConnection() { return nullptr; }

    // The item containers the server keeps in step; null: none are held.
    virtual ItemContainerStore* Containers() { return nullptr; }
    // The account facts of the last final login reply; null before the
    // first login.
    virtual const LoginInfo* LoginData() { return nullptr; }
    // The steady clock in milliseconds that the login replies' offsets are from.
    virtual int64_t SteadyMilliseconds();
    // Ends the main loop after this frame, unless the cache folder moves.
    virtual void QuitGame() {}
    // The frame driver's timings; null: the frame-rate figures read 0.
    virtual const FrameStats* FrameStatistics() { return nullptr; }
    // The GL device's vendor code; -1 before a device.
    virtual int32_t GpuVendorCode() { return -1; }
    // Whether the web session keeps a refresh token.
    virtual bool HasRefreshToken() { return false; }

    // The graphics settings and what their applies push into; null: the
    // settings commands read nothing and change nothing.
    virtual GraphicsSettings* Graphics() { return nullptr; }
    virtual GraphicsRenderer* SettingsRenderer() { return nullptr; }
    virtual GraphicsFeatureSet* SettingsFeatures() { return nullptr; }
    // The server is to hear the settings again (the settings report is due).
    virtual void MarkSettingsReportDue() {}
    // Sends the display information packet at once.
    virtual void SendDisplayInfo() {}
    // Restores the system cursor in place of the interface's own.
    virtual void ClearCustomCursor() {}
    // Sets the swap interval of the main GL context now, for a VSync value
    // (-1..3), while the game view drew the 3D scene in the last frame; a
    // frame without the game view keeps the interval it has.
    virtual void SetGameViewSwapInterval(int32_t vsyncMode) { (void)vsyncMode; }
    // The renderer's viewport and canvas, which place the interface in the
    // window; null: the window commands read 0 and change nothing there.
    virtual WindowViewport* InterfaceViewport() { return nullptr; }
    virtual Canvas2D* InterfaceCanvas() { return nullptr; }
    // The main window; null: the display offers no sizes.
    virtual SDL_Window* MainSdlWindow() { return nullptr; }
    // The graphics benchmark; null: no run can start.
    virtual GraphicsBenchmark* Benchmark() { return nullptr; }
    // Whether the active world scene stands whole: every square of its
    // streaming window made and built to the band it was asked for.
    virtual bool WorldSceneBuilt() { return false; }
    // The camera system's world rebuild: every definition read again, the
    // active scene made again over the same squares, the scene load watched
    // from the start.
    virtual void RebuildWorldScene() {}
    // The world's cameras; null: the camera commands read defaults.
    virtual CameraSystem* Cameras() { return nullptr; }
    // The ground at fine (x, z) on the local player's level (one up on a
    // bridge tile); -1 while its square is not loaded.
    virtual int32_t GroundHeightOnPlayerLevel(int32_t x, int32_t z) {
        (void)x;
        (void)z;
        return -1;
    }
    // The active world scene's camera as the frame draws it (view and
    // view-projection, row vectors) and the part of the window that shows the
    // scene (x, y, width, height); false without a world scene, the
    // rectangle filled either way.
    virtual bool SceneProjection(Matrix4& view, Matrix4& viewProjection, int32_t rect[4]) {
        (void)view;
        (void)viewProjection;
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return false;
    }
    // The right-click menu; null: no entry can be read.
    virtual MiniMenu* Menu() { return nullptr; }
    // The scenery object of the id on the world tile, as the active scene
    // holds it now; empty when there is none.
    virtual SharedRef<SceneryObjectEntity> SceneryObjectAt(int32_t id, int32_t tileX, int32_t tileZ);
    // The item pile on the tile of the local player's level; empty: none.
    virtual SharedRef<ObjectStack> GroundItemsAt(int32_t tileX, int32_t tileZ);
    // A world box projected with the camera the frame draws the scene with,
    // over the scene's part of the window; false without a scene or when the
    // box does not reach the screen.
    virtual bool ProjectWorldBox(const BoundingBox& box, ScreenRect& out) {
        (void)box;
        (void)out;
        return false;
    }
    // The entity reference the local player has marked; false when none is.
    virtual bool MarkedEntity(int32_t& reference) {
        (void)reference;
        return false;
    }
    // The local player's stats by index; null: every level reads 0.
    virtual const std::vector<StatEntry>* PlayerStats() { return nullptr; }
    // The friends and ignore lists and the chat history; null: the lists
    // read as never sent and the history as empty.
    virtual ChatNameList* ChatNames() { return nullptr; }
    virtual ChatHistory* Chat() { return nullptr; }
    // The chat channel the player is in; null: never in one.
    virtual ChannelRoster* ChatChannel() { return nullptr; }
    // The player group the server keeps the client informed about; null
    // while there is none.
    virtual const PlayerGroupState* PlayerGroup() { return nullptr; }
    // The ranked groups and group channels the server keeps in step; null:
    // no member settings or list can be chosen.
    virtual GroupRecordHolder* GroupRecords() { return nullptr; }
    // The rows of eight slots the server fills one at a time; null: every
    // slot reads empty.
    virtual const RecordGrid* ServerSlots() { return nullptr; }
    // The value tables the server keeps, which scripts read as group
    // records; null: there are none.
    virtual ValueTableSet* ValueTables() { return nullptr; }
    // The player's own state beside its stats (the two server values and
    // the optional player-state variables); null before there is one.
    virtual LocalPlayerState* PlayerState() { return nullptr; }
    // Whether the active world's current map square is still early in its
    // build (below band 3).
    virtual bool CurrentMapSquareEarly() { return false; }
    // The scene's shader programs with their preload list; null: nothing preloads.
    virtual ShaderProgramCache* ScenePrograms() { return nullptr; }
    // The session's pointer in interface coordinates and its three button
    // bytes (left, middle, right); false without a session.
    virtual bool SessionPointer(float& x, float& y, uint8_t buttons[3]) {
        (void)x;
        (void)y;
        (void)buttons;
        return false;
    }
    // The session's input flag word (bits 0 to 2 are the scripts').
    virtual int32_t InputFlagWord() { return 0; }
    // A name left the friends or ignore list here: the interfaces that show
    // the lists and the players' friend marks follow.
    virtual void FriendListChanged() {}

    // The points of every completed requirement, summed on first use and
    // kept for the rest of the run; -1 until then.
    int32_t requirementPointsTotal = -1;
    // The last id the camera commands gave an effect.
    int32_t cameraEffectCounter = 0;
    // The name icon table's switch: while on, the display names scripts
    // read carry the actor's icons in front.
    bool nameIconsOn = false;
};

// Null when none is set.
ComponentCommandContext* ComponentCommands();
void SetComponentCommandContext(ComponentCommandContext* context);
// The set context's interface cache; null when there is no context.
InterfaceCache* ComponentInterfaces();

}  // namespace kel

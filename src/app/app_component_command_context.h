// What the component script commands reach of the application: the
// interface manager's group cache, the script client's change log, the
// interface's event queues, the sub-interface table and the manager's layout;
// the cache progress, the instance lock, the loading screen and the backdrop.
#pragma once

#include <SDL.h>

#include "app/app_script_client.h"
#include "app/builtin_tables.h"
#include "app/client_session.h"
#include "app/myr_app.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "commands/component_command_context.h"
#include "core/math/scene_bounds.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/group_records.h"
#include "net/input_event_reporter.h"
#include "net/local_player_state.h"
#include "net/minor_state_packets.h"
#include "net/packet_handler_owner.h"
#include "net/player_group.h"
#include "net/value_tables.h"
#include "platform/cursors.h"
#include "platform/graphics_settings.h"
#include "platform/user_folder.h"
#include "render/renderer.h"
#include "shader/shader_program_cache.h"
#include "ui/interface_group.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/sub_interfaces.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/one_time_login.h"
#include "web/server_connector.h"
#include "web/web_session.h"
#include "world/actors/ground_height_on_player_level.h"
#include "world/actors/player_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_lookup.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

// Main thread only.
class AppComponentCommandContext final : public ComponentCommandContext {
public:
    // Only a reference is kept. Each method looks its object up in the application when it is
    // called, so parts may be created, replaced or removed between commands, and many of the
    // pointers returned are null while their part does not exist.
    explicit AppComponentCommandContext(MyrApp& app) : app_(app) {}

    InterfaceCache* Interfaces() override {
        // The cache belongs to the interface manager, so without a manager there is none to give.
        return app_.interfaces.interfaceManager ? app_.interfaces.interfaceManager->cache.get() : nullptr;
    }
    // The log is a member of the script client, so the pointer lasts no longer than the client
    // does.
    ComponentChangeLog* ChangeLog() override { return app_.Scripts() ? &app_.Scripts()->changeLog : nullptr; }
    // The queues and the input state below are two members of the same input system, so they are
    // present or absent together.
    ComponentEventQueues* Events() override {
        return app_.InterfaceInput() ? &app_.InterfaceInput()->queues : nullptr;
    }
    ComponentInput* Input() override {
        return app_.InterfaceInput() ? &app_.InterfaceInput()->input : nullptr;
    }
    int32_t RootInterface() override {
        // -1 stands for having no root because there is no manager.
        return app_.interfaces.interfaceManager ? app_.interfaces.interfaceManager->rootId : -1;
    }
    SubInterfaces* SubInterfaceTable() override { return app_.interfaces.subInterfaces.get(); }
    ComponentHost* Host() override { return app_.interfaces.interfaceManager.get(); }
    InterfaceManager* Manager() override { return app_.interfaces.interfaceManager.get(); }
    CacheProgressTracker* CacheProgress() override { return app_.data.cacheProgress.get(); }
    // Asking also tries to take the lock: an index below 0 means it is not held, and a new attempt
    // is made before answering. A caller refused once can therefore succeed on a later call.
    bool HoldsInstanceLock() override {
        if (InstanceIndex() < 0) AcquireInstanceLock();
        return InstanceIndex() >= 0;
    }
    LoadingScreen* ScriptLoadingScreen() override { return app_.interfaces.scriptLoadingScreen.get(); }
    Backdrop* BackdropOf() override { return app_.interfaces.backdrop.get(); }
    DefinitionSource* CacheGroups() override { return app_.data.definitionSource.get(); }
    TextureManager* Textures() override { return app_.interfaces.textureManager.get(); }
    // The pointer does not keep the player alive, so it is for use within the running command and
    // should not be stored. It is null when there is no local player.
    PlayerEntity* LocalPlayerEntity() override { return app_.world.localPlayer.GetPlayer().get(); }
    PlayerTable* Players() override { return &app_.world.actors.players; }
    LoginFlow* Login() override { return app_.connection.loginFlow.get(); }
    AccountAppealRequest* AccountAppeal() override { return app_.connection.accountAppeal.get(); }
    int32_t ClientState() override { return app_.GetState(); }
    ServerConnector* Connector() override { return app_.connection.serverConnector.get(); }
    bool InLiveEnvironment() override {
        const int32_t* row = app_.parameters.Environment();
        // A missing environment parameter counts as the live one. Otherwise the row is recognised
        // by its address, the same test that the actors' plainDisplayModes makes.
        return row == nullptr || row == EnvironmentRowAt(0);
    }
    void StartOneTimeLogin() override {
        // Only an idle login is started, so repeating the command while one is under way does not
        // begin it again.
        if (OneTimeLogin* login = app_.connection.oneTimeLogin.get(); login && login->state == kOneTimeIdle)
            login->Start();
    }
    void StopOneTimeLogin() override {
        if (OneTimeLogin* login = app_.connection.oneTimeLogin.get()) login->Stop();
    }
    int32_t LaunchInteger(int32_t number) override {
        const LaunchParameters& p = app_.parameters;
        // The kind is checked before the value is read; a number that belongs to a parameter of
        // another kind gives 0.
        return LaunchParameters::KindOf(number) == LaunchParameterKind::kInteger ? p.Integer(number) : 0;
    }
    int32_t LanguageIndex() override {
        const LanguageRow* row = app_.parameters.Language();
        // Without a language row the answer is 0, which a caller cannot tell from a row whose id
        // is 0.
        return row ? row->id : 0;
    }
    bool HasKeyboardFocus() override {
        MainWindow* window = app_.Window();
        // SDL returns null when none of its windows has the focus. The earlier test of sdlWindow
        // is what keeps a missing window from matching that null and passing as focused.
        return window && window->sdlWindow && SDL_WasInit(SDL_INIT_VIDEO) &&
               SDL_GetKeyboardFocus() == window->sdlWindow;
    }
    bool LoginWorldFlag() override { return app_.connection.loginRecord.flags.worldFlag; }
    bool LoginReplyFlag() override { return app_.connection.loginRecord.ReplyFlag(); }
    int32_t LoginTimer() override { return app_.connection.loginRecord.gameTimerTicks; }
    LoginConnection* SecondConnection() override { return app_.connection.loginConnection.get(); }
    void SetDisconnectReason(int32_t reason) override {
        // Without a handler owner there is nowhere to keep the reason: it is dropped, and
        // DisconnectReason answers 0.
        if (PacketHandlerOwner* owner = app_.connection.packetHandlers.get())
            owner->disconnectReason = reason;
    }
    int32_t DisconnectReason() override {
        const PacketHandlerOwner* owner = app_.connection.packetHandlers.get();
        return owner ? owner->disconnectReason : 0;
    }
    ItemContainerStore* Containers() override {
        return app_.world.playerState ? &app_.world.playerState->containers : nullptr;
    }
    const LoginInfo* LoginData() override {
        // The record itself exists before a login, so its received mark decides whether the
        // contents may be seen.
        return app_.connection.loginRecord.received ? &app_.connection.loginRecord.info : nullptr;
    }
    // Counts from the start of SDL, so it suits measuring spans of time and not telling the date.
    // The 64-bit counter does not wrap after about 49 days as the 32-bit one does.
    int64_t SteadyMilliseconds() override { return static_cast<int64_t>(SDL_GetTicks64()); }
    // A folder move the launcher asked for runs on its own thread and must
    // finish with every file in place, so the quit waits for a later call.
    void QuitGame() override {
        // With no cache client or no disk cache there is no move to wait for, and the quit goes
        // ahead.
        const DiskCache* disk = app_.data.kx9Client ? app_.data.kx9Client->Disk() : nullptr;
        // The flag is read atomically because the move runs on another thread. The request is not
        // remembered, so the command has to be given again after the move.
        if (disk && disk->migrating.load()) return;
        // Only the running flag is lowered; nothing is torn down inside the command.
        app_.running = false;
    }
    const FrameStats* FrameStatistics() override { return &app_.Frames().stats; }
    // -1 tells a missing device apart from the codes a device reports.
    int32_t GpuVendorCode() override { return app_.render.device ? app_.render.device->vendorCode : -1; }
    GraphicsSettings* Graphics() override { return app_.render.graphicsSettings.get(); }
    GraphicsRenderer* SettingsRenderer() override { return app_.render.renderer.get(); }
    GraphicsFeatureSet* SettingsFeatures() override {
        // The renderer gives a reference, which is turned into a pointer so that a missing
        // renderer can be shown as null.
        return app_.render.renderer ? &app_.render.renderer->SettingsFeatures() : nullptr;
    }
    // The reporter sends the settings again on its next tick in the game.
    void MarkSettingsReportDue() override {
        // Clearing the mark sends nothing by itself.
        if (InputEventReporter* reporter = app_.interfaces.inputEventReporter.get())
            reporter->settingsSent = false;
    }
    void SendDisplayInfo() override {
        // Unlike the settings report above, this one is sent at once, within the command.
        if (InputEventReporter* reporter = app_.interfaces.inputEventReporter.get())
            reporter->SendDisplayInfo();
    }
    void ClearCustomCursor() override {
        InterfaceManager* manager = app_.interfaces.interfaceManager.get();
        MainWindow* window = app_.Window();
        if (manager && window) SetCustomCursor(*window, manager->appliedCursor, -1, *manager);
    }
    // The game view's flag of the last frame: outside the game the frames
    // keep waiting for every refresh.
    void SetGameViewSwapInterval(int32_t vsyncMode) override {
        const InterfaceManager* manager = app_.interfaces.interfaceManager.get();
        GlContext* context = app_.MainContext();
        // With no game view in the last frame, the mode is neither applied nor stored here, so the
        // caller must ask again once the view is drawn.
        if (manager && manager->gameViewDrawn && context) context->SetSwapInterval(vsyncMode);
    }
    WindowViewport* InterfaceViewport() override {
        return app_.render.renderer ? app_.render.renderer->viewport.get() : nullptr;
    }
    SDL_Window* MainSdlWindow() override {
        MainWindow* window = app_.Window();
        return window ? window->sdlWindow : nullptr;
    }
    Canvas2D* InterfaceCanvas() override {
        return app_.render.renderer ? app_.render.renderer->canvas.get() : nullptr;
    }
    GraphicsBenchmark* Benchmark() override { return app_.render.graphicsBenchmark.get(); }
    // Every square of the streaming window made and at the band it was
    // asked for.
    bool WorldSceneBuilt() override {
        const WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
        // An empty streaming list has to be refused here, because the loop below would find
        // nothing wrong with it and report the scene as built.
        if (scene == nullptr || scene->streaming.empty()) return false;
        for (const StreamingEntry& entry : scene->streaming) {
            // An entry may have no cell, and a cell may have no square yet; either one means the
            // scene is still being built.
            const MapSquare* square = entry.cell ? entry.cell->square.Get() : nullptr;
            if (square == nullptr || !square->Complete()) return false;
        }
        return true;
    }
    CameraSystem* Cameras() override { return &app_.world.camera; }
    void RebuildWorldScene() override { app_.world.Reload(); }
    // The camera the frame draws the scene with, and the rectangle the game
    // view gave the world last.
    bool SceneProjection(Matrix4& view, Matrix4& viewProjection, int32_t rect[4]) override {
        // The rectangle is filled in before the first return, so the caller has it even when the
        // answer is false. The two matrices are written only on success.
        const SceneRect& r = app_.scene.viewRect;
        rect[0] = r.x;
        rect[1] = r.y;
        rect[2] = r.width;
        rect[3] = r.height;
        if (app_.world.worldState == nullptr || app_.world.worldState->ActiveScene() == nullptr) return false;
        CameraSystem& camera = app_.world.camera;
        // The frame is worked out from the active camera's distance setting and the scene's far
        // plane. ProjectWorldBox passes the same two values, so matrices and projected boxes agree
        // while the camera stands still.
        const CameraFrame frame = camera.Frame(static_cast<float>(camera.ActiveCamera().distanceSetting),
                                               static_cast<float>(AppSceneCamera::kFarPlane));
        if (!frame.valid) return false;
        view = frame.matrices.view;
        viewProjection = frame.matrices.viewProjection;
        return true;
    }
    // Level 0 without a local player; 0 without a scene, as the grid answers
    // outside itself.
    // The actors' own lookup: world coordinates, the player's level and its
    // bridges; -1 where no square is loaded.
    int32_t GroundHeightOnPlayerLevel(int32_t x, int32_t z) override {
        int32_t height = 0;
        // Any false answer from the lookup becomes -1, and the starting value of height is not
        // passed on in that case.
        return GetGroundHeightOnPlayerLevel(app_.world.actors, &app_.world.localPlayer, x, z, height) ? height
                                                                                                      : -1;
    }
    MiniMenu* Menu() override { return app_.interfaces.miniMenu.get(); }
    SharedRef<SceneryObjectEntity> SceneryObjectAt(int32_t id, int32_t tileX, int32_t tileZ) override {
        WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
        // An empty reference stands both for having no scene and for having no such object on the
        // tile.
        return scene ? FindSceneryObjectOnTile(*scene, id, tileX, tileZ) : SharedRef<SceneryObjectEntity>();
    }
    // The menu files the piles of the player's own level only.
    SharedRef<ObjectStack> GroundItemsAt(int32_t tileX, int32_t tileZ) override {
        const PlayerEntity* player = LocalPlayerEntity();
        // Without a local player there is no level to search, so the answer is an empty reference.
        if (player == nullptr) return {};
        // The key is level, then tile x, then tile z. Using find and not the index operator keeps
        // a question about an empty tile from adding an entry. The reference returned shares the
        // pile with the set.
        auto it = app_.world.groundItems.set.find({player->level, tileX, tileZ});
        return it == app_.world.groundItems.set.end() ? SharedRef<ObjectStack>() : it->second;
    }
    bool ProjectWorldBox(const BoundingBox& box, ScreenRect& out) override {
        const SceneRect& r = app_.scene.viewRect;
        // The scene is checked before the camera is asked, so without one no frame is worked out.
        if (app_.world.worldState == nullptr || app_.world.worldState->ActiveScene() == nullptr) return false;
        CameraSystem& camera = app_.world.camera;
        const CameraFrame frame = camera.Frame(static_cast<float>(camera.ActiveCamera().distanceSetting),
                                               static_cast<float>(AppSceneCamera::kFarPlane));
        // An invalid frame ends the test before the projection, leaving the out rectangle as it
        // was. Only the width and height of the view are passed, not its x and y, so the
        // projection does not know where the view lies in the window.
        return frame.valid &&
               ScreenProjection::ProjectBox(out, frame.matrices.projection, frame.matrices.viewProjection,
                                            r.width, r.height, box);
    }
    // The mark is the local player reference's, which the first login makes.
    bool MarkedEntity(int32_t& reference) override {
        // The reference is written whatever the answer is; the result says whether a login has
        // been received, and so whether the value may be used.
        reference = app_.world.localPlayer.markedEntity;
        return app_.connection.loginRecord.received;
    }
    const std::vector<StatEntry>* PlayerStats() override {
        // The vector belongs to the player state, so the pointer must not outlive it.
        return app_.world.playerState ? &app_.world.playerState->stats : nullptr;
    }
    ChatNameList* ChatNames() override { return app_.connection.chatNames.get(); }
    ChatHistory* Chat() override { return app_.connection.chatHistory.get(); }
    ChannelRoster* ChatChannel() override { return app_.connection.chatChannel.get(); }
    const PlayerGroupState* PlayerGroup() override { return app_.connection.playerGroup.Get(); }
    GroupRecordHolder* GroupRecords() override { return app_.connection.groupRecords.get(); }
    const RecordGrid* ServerSlots() override {
        // The grid is a member of the minor state, so it is absent until that object exists.
        return app_.connection.minorState ? &app_.connection.minorState->grid : nullptr;
    }
    ValueTableSet* ValueTables() override { return app_.connection.valueTables.get(); }
    LocalPlayerState* PlayerState() override { return app_.world.playerState.get(); }
    bool SessionPointer(float& x, float& y, uint8_t buttons[3]) override {
        ClientSession* session = app_.interfaces.session.get();
        // Without a session x, y and the buttons are not written, so the caller must look at the
        // result first.
        if (session == nullptr) return false;
        const SessionInputState& input = session->Input();
        x = input.canvasX;
        y = input.canvasY;
        // Exactly three entries are written, so the caller's array must have room for them.
        for (int i = 0; i < 3; ++i) buttons[i] = input.buttonHeld[i];
        return true;
    }
    int32_t InputFlagWord() override {
        ClientSession* session = app_.interfaces.session.get();
        // Only the three lowest modifier bits are passed on: a value of 13 gives 5. Without a
        // session no bit is set.
        return session ? session->Input().modifiers & 7 : 0;
    }
    ShaderProgramCache* ScenePrograms() override {
        return app_.render.renderer ? app_.render.renderer->programs.get() : nullptr;
    }
    bool CurrentMapSquareEarly() override {
        const WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
        // The square is the one the scene keeps for the viewer, and it can be empty even when
        // there is a scene.
        const MapSquare* square = scene ? scene->viewerSquareRef.Get() : nullptr;
        // Bands below 3 count as early, so 2 answers true and 3 answers false. With no square to
        // judge, the answer is false.
        return square != nullptr && square->currentBand < 3;
    }
    // As after the server's list packets: the lists' change stamp and each
    // player's friend mark.
    void FriendListChanged() override {
        // Stamped before the list is looked for, so that the change is noted even when there is no
        // name list.
        app_.interfaces.changeTracker.StampChange(1);
        ChatNameList* names = app_.connection.chatNames.get();
        if (names == nullptr) return;
        // Goes through the whole slot table and not only the players in view, so none keeps an old
        // mark. Slots can be empty or hold no player, hence both tests.
        for (const std::unique_ptr<PlayerSlot>& slot : app_.world.actors.players.slots)
            if (slot && slot->player) slot->player->RefreshFriendFlag();
    }
    bool HasRefreshToken() override {
        // Tells only whether a token is held; the token itself is not handed to the commands.
        return app_.connection.webSession && !app_.connection.webSession->refreshToken.IsEmpty();
    }

private:
    // Not owned, and as a reference it cannot be pointed at another application later.
    MyrApp& app_;
};

}  // namespace kel

// The interfaces: the interface manager with its canvas, fonts, open
// sub-interfaces and hook input, the 2D canvas, the images they draw from
// (texture manager, sprite store and cache, object icons), the loading
// screens and backdrop, and the input side: the client session with its
// input state and the input event reporter, and the client's change
// tracker. New interface objects (menus,
// chat) are made and dropped here; what they draw goes in DrawFrame.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/change_tracker.h"

namespace kel {

class AppComponentCommandContext;
class AppMiniMenuHost;
class AppSubInterfaceHost;
class Backdrop;
class Canvas2D;
class ClientSession;
class DataArea;
class GlContext;
class InputEventReporter;
class InterfaceCanvas;
class InterfaceEventStore;
class InterfaceInputSystem;
class InterfaceManager;
class LoadingScreen;
class MiniMenu;
class MouseReportDriver;
class MyrApp;
class ObjectIconList;
class ObjectLedger;
class ObjectSpriteRenderer;
class ModelSpriteRenderer;
class WorldMapWiring;
class MinimapWiring;
class Renderer;
class ScriptArea;
class ScriptPacketSink;
class SpriteCache;
class SpriteTextureCache;
class SpriteStore;
class SubInterfaces;
class TextureGlyphSheets;
class TextureManager;
struct GraphicServices;
struct SmallComponentServices;

// Main thread only.
class InterfaceArea {
public:
    InterfaceArea(MyrApp& app, ObjectLedger& objects);
    InterfaceArea(const InterfaceArea&) = delete;
    InterfaceArea& operator=(const InterfaceArea&) = delete;
    ~InterfaceArea();

    // Only without the launcher, which shows the progress itself.
    void CreateStartupLoadingScreen();
    void DeleteLoadingScreen();
    // The renderer's canvas, kept at the window's size; without its programs
    // it takes every call and draws nothing.
    void CreateCanvas(Renderer& renderer, GlContext* context);
    // The texture manager, the sprite store and cache, the loading scripts'
    // loading screen, the backdrop and the graphic components' services.
    // Drops the model sprites, which hold targets of the renderer a new
    // start-up is about to replace.
    void ReleaseRendererUsers();
    void CreateImageStores(DataArea& data, Renderer* renderer);
    void CreateInputReporter();
    void CreateSession();
    // The manager with the renderer, canvas, registry and input wired in.
    void CreateManager();
    // The hook input over the script manager; made after it, gone before it.
    void CreateInput(ScriptArea& script);
    void CreateEventStore();
    // The object-icon list the graphic services and the preload list share.
    ObjectIconList& ObjectIcons();
    // Once the definitions are ready: the interface groups of archive 3
    // decode, a damaged one logged and left out, then the sub-interfaces
    // and the fonts.
    void LoadGroups(DataArea& data);

    // The tick's interface step: logged changes applied, the tick's input
    // taken, the manager's update and walk, then the hook events.
    void Tick(bool lastTickOfFrame);
    // The frame's image step: the texture manager's pending images, then
    // the sprite store's enabling.
    void RunImageSteps();
    // The interface frame draws after the world; whatever it batched is drawn then.
    void DrawFrame(const GlContext& context);
    // Gives the 2D canvas the context's drawable size and the interface scale.
    void KeepCanvasSize(const GlContext& context);
    // The InterfaceScale setting as the viewport's factor; 1 without settings.
    float InterfaceScaleFactor() const;
    // The size the root interface is laid out against: the canvas's window
    // size over the interface scale, or the launch size before a canvas exists.
    void CanvasSize(int32_t& width, int32_t& height) const;

    void DropInput();
    // Sub-interfaces, manager, interface canvas and fonts' sheets, in that order.
    void DeleteManager();
    // Everything that holds texture entries, then the texture manager, whose
    // pages are GL textures.
    void DeleteImageStores();
    void DeleteCanvas();

    std::unique_ptr<LoadingScreen> loadingScreen;  // the start-up's own, only without the launcher
    // The renderer's canvas, while both live.
    Canvas2D* canvas2D = nullptr;
    // Packs interface images into page textures; made after the renderer.
    std::unique_ptr<TextureManager> textureManager;
    std::unique_ptr<SpriteStore> spriteStore;  // none without a GL device
    std::unique_ptr<SpriteCache> spriteCache;
    // Sprite ids to placed textures for the map elements.
    std::unique_ptr<SpriteTextureCache> spriteTextures;
    // The loading screen the loading scripts configure: unlike the built-in
    // one it lasts, and draws its message box once its images are held. It
    // and the backdrop hold texture entries and go before the texture manager.
    std::unique_ptr<LoadingScreen> scriptLoadingScreen;
    std::unique_ptr<Backdrop> backdrop;
    // What graphic components draw from (textures, web pictures, object
    // icons and their list); cleared before the texture manager goes.
    std::unique_ptr<GraphicServices> graphicServices;
    std::unique_ptr<ObjectSpriteRenderer> objectSprites;
    std::unique_ptr<ModelSpriteRenderer> modelSprites;
    // The world map's system and its reach into the client.
    std::unique_ptr<WorldMapWiring> worldMap;
    std::unique_ptr<MinimapWiring> minimap;
    // The target text, hotspots, compass and colour picker fields' reach.
    std::unique_ptr<SmallComponentServices> smallComponents;
    std::unique_ptr<ObjectIconList> objectIcons;
    std::unique_ptr<InputEventReporter> inputEventReporter;
    std::unique_ptr<ClientSession> session;
    std::unique_ptr<InterfaceManager> interfaceManager;
    // What the interface draws its shapes and texts through, made once the
    // definitions are ready; the fonts' sheets come from the texture manager.
    std::unique_ptr<TextureGlyphSheets> glyphSheets;
    std::unique_ptr<InterfaceCanvas> interfaceCanvas;
    // The open sub-interfaces over the manager's group cache, made with it
    // in LoadGroups and gone before it.
    std::unique_ptr<SubInterfaces> subInterfaces;
    std::unique_ptr<AppSubInterfaceHost> subInterfaceHost;
    // Where component ops and their texts go: the game link of the moment,
    // since the input is made before the connection's packet handlers.
    std::unique_ptr<ScriptPacketSink> inputPackets;
    // What the server packets, the client tick and the change replay
    // changed, for the walk's change hooks: the client's one tracker, kept
    // for the whole run. The packet-handler owner starts it afresh on the
    // login screen and in the lobby.
    ChangeTracker changeTracker;
    // The interface's input, hook queues and change replay.
    std::unique_ptr<InterfaceInputSystem> interfaceInput;
    std::unique_ptr<AppComponentCommandContext> componentCommands;
    std::unique_ptr<InterfaceEventStore> interfaceEvents;
    // The right-click menu and what it reaches; made with the manager, gone before it.
    std::unique_ptr<AppMiniMenuHost> menuHost;
    std::unique_ptr<MiniMenu> miniMenu;
    // The clicks and moves reported to the game server, made with the menu.
    std::unique_ptr<MouseReportDriver> mouseReports;

private:
    void WireManager();

    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel

// The data side of the application: the settings stores, the update client
// with its archive table, the background download and its progress, the
// definition registry, the asset manager, the sprite preload list and the
// "player" group. The update client and the download read the archive
// table, so it is the last of them to go.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/update_link.h"
#include "platform/settings_group.h"

namespace kel {

class ArchiveTable;
class AssetManager;
class BackgroundDownload;
class CacheProgressTracker;
class DefinitionRegistry;
class DefinitionSource;
class KeyValueStorageOwner;
class Kx9Client;
class MyrApp;
class ObjectIconList;
class ObjectLedger;
class SpritePreloadList;
class TypeListFactory;

// The "player" group waits for its read before it goes.
struct PlayerGroupRelease {
    void operator()(PlayerGroup* player) const { DeletePlayerGroup(player); }
};

// Main thread only.
class DataArea {
public:
    DataArea(MyrApp& app, ObjectLedger& objects);
    DataArea(const DataArea&) = delete;
    DataArea& operator=(const DataArea&) = delete;
    ~DataArea();

    // The stores of the game's folder; the groups keep no pointer to the
    // owner, so replacing it leaves them working.
    void CreateStorage(const std::string& gameFolder);
    // The update client with its worker, the download and its tracker;
    // false with `error` set when the client could not start.
    bool CreateUpdateClient(const UpdateLinkEndpoints& endpoints, const std::string& gameFolder,
                            std::string& error);
    // The registry over the update client's groups, every type loaded.
    void CreateDefinitions();
    void CreateAssets();
    // The saved list is the graphic services' object-icon list.
    void CreatePreloadList(ObjectIconList& icons);
    // Opens the "player" group, whose load reads the device id.
    void CreatePlayerGroup();

    // The download and its tracker stop, and the disk cache closes its
    // files; the update client itself goes later.
    void StopDownload();
    void DeletePlayerGroup();
    // Every queued write reaches its file before the stores close.
    void CloseStores();
    void DeleteUpdateClient();
    // The update client and the download that used it are gone by now.
    void DeleteArchiveTable();

    // The tick's cache link upkeep (posts, master index, disk results,
    // ageing, requests), then the loading scripts' count of what it brought.
    void TickUpdateClient();
    // Idle work: only the first instance, with the registry ready, lets the
    // disk cache work and runs the background download.
    void RunIdleWork();
    // The error page a cache link error opens; null for none.
    const char* CacheLinkErrorPage() const;
    // The registry's state machine; the loading percentage to report, none
    // once it is ready with nothing left loading.
    std::optional<float> TickDefinitions();
    // The registry is ready and no back-end is loading.
    bool DefinitionsReady() const;
    // Once the registry is ready and holds the chat phrase list, the list
    // shows its phrases' values through the client's text form of a value.
    void InstallPhraseValueText();
    // The frame's asset pass: polls, dispatches and finishes streamed resources.
    void UpdateAssets();

    // Adds the update client's disk cache files to the cache folder's size.
    uint64_t DiskCacheBytes() const;
    // The line that ends a start-up whose master indexes keep failing to
    // verify (nothing can be fetched, so nothing would ever show); empty
    // until kStartMasterFailures have failed in a row.
    std::string UnverifiedMasterIndexLine() const;
    static constexpr uint32_t kStartMasterFailures = 3;
    // The master index key's file, empty for the program's own key.
    std::string masterKeyFile;

    std::unique_ptr<KeyValueStorageOwner> storageOwner;
    // Outlives the update client and the download.
    std::unique_ptr<ArchiveTable> archiveTable;
    std::unique_ptr<Kx9Client> kx9Client;
    std::unique_ptr<BackgroundDownload> backgroundDownload;
    // How far the cache check and download have come, for the loading
    // scripts; ticked after the update client, gone with the download.
    std::unique_ptr<CacheProgressTracker> cacheProgress;
    // What the registry asks of the update client and how it makes its type
    // lists; both outlive the registry.
    std::unique_ptr<DefinitionSource> definitionSource;
    std::unique_ptr<TypeListFactory> typeListFactory;
    uint32_t definitionLanguage = 0;
    std::unique_ptr<DefinitionRegistry> definitionRegistry;
    std::unique_ptr<AssetManager> assetManager;
    // Its destructor queues the list's last save into the stores.
    std::unique_ptr<SpritePreloadList> preloadList;
    std::unique_ptr<PlayerGroup, PlayerGroupRelease> playerGroup;  // the "player" group and the device id

private:
    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel

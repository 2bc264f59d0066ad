// The data side's start-up and shut-down steps.
#include "app/data_area.h"

#include <SDL.h>

#include "app/client_session.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/preload_list.h"
#include "app/storage_owner.h"
#include "asset/asset_manager.h"
#include "asset/decode_jobs.h"
#include "asset/map_square_hooks.h"
#include "asset/pose_set_job.h"
#include "cache/background_download.h"
#include "cache/cache_progress_tracker.h"
#include "cache/client/archive_table.h"
#include "cache/client/master_index.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/kx9_definition_source.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/npc_definition.h"
#include "defs/types/type_lists.h"
#include "defs/types/variable_text.h"
#include "gl/device/gl_device.h"
#include "model/anim/animation_data_codec.h"
#include "model/anim/pose_set.h"
#include "model/jobs/scenery_fitted_model_job.h"
#include "platform/user_folder.h"
#include "world/scene/map_square_resource.h"

namespace kel {

DataArea::DataArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

DataArea::~DataArea() = default;

void DataArea::CreateStorage(const std::string& gameFolder) {
    objects_.Replace(storageOwner, std::make_unique<KeyValueStorageOwner>(gameFolder), "StorageOwner");
}

bool DataArea::CreateUpdateClient(const UpdateLinkEndpoints& endpoints, const std::string& gameFolder,
                                  std::string& error) {
    if (!archiveTable) archiveTable.reset(RegisterArchives(GlDevice::Get()));
    MasterIndexKey key;
    InitUserFolders();
    if (!LoadMasterIndexKey(BaseFolder().CStr(), key, error, &masterKeyFile)) return false;
    auto client = std::make_unique<Kx9Client>(*archiveTable, key);
    if (app_.parameters.Game()) client->cacheFolder.AssignCString(gameFolder.c_str());
    // The HTTP side's master index is asked for whenever a base is set: the
    // streamed archives come only through it.
    client->httpCheckWanted = endpoints.http.BaseUrl().Length() > 0 ? 1 : 0;
    // A client without a worker would never be answered: the start-up ends instead.
    if (!StartUpdateWorker(*client, *app_.threadRegistry, endpoints, app_.parameters, app_.workerStarter,
                           error))
        return false;
    objects_.Replace(kx9Client, std::move(client), "Kx9Client");
    objects_.Replace(backgroundDownload, std::make_unique<BackgroundDownload>(*kx9Client, *archiveTable),
                     "BackgroundDownload");
    cacheProgress = std::make_unique<CacheProgressTracker>(kx9Client.get(), *archiveTable);
    return true;
}

void DataArea::CreateDefinitions() {
    // Every type is loaded (2, with 1 for 27, 28 and 34 and 3 for 83), with
    // the extended load of the scripts and interfaces.
    objects_.Delete(definitionRegistry, "DefinitionRegistry");
    definitionSource = std::make_unique<Kx9DefinitionSource>(*kx9Client, *archiveTable);
    if (!typeListFactory) {
        auto factory = std::make_unique<DefinitionTypeFactory>();
        // The sequence list's frame sets and skeletal animations decode into
        // the model library's animation objects.
        factory->animationCodec = &AnimationDataCodec::Instance();
        typeListFactory = std::move(factory);
    }
    // NPCs that leave their opcode-158 flag open take it from whether this
    // is the game the client is built for.
    NpcDefinition::SetHomeGameRecord(&GameTable[0]);
    const LanguageRow* language = app_.parameters.Language();
    definitionLanguage = language ? static_cast<uint32_t>(language->id) : 0;
    objects_.Replace(definitionRegistry,
                     std::make_unique<DefinitionRegistry>(definitionSource.get(), typeListFactory.get(),
                                                          &definitionLanguage, app_.parameters.Game(), 1,
                                                          DefaultBackendKinds(), true),
                     "DefinitionRegistry");
    definitionRegistry->AttachToGlDevice();
}

void DataArea::CreateAssets() {
    objects_.Replace(assetManager, std::make_unique<AssetManager>(kx9Client.get(), definitionRegistry.get()),
                     "AssetManager");
    // The map square's decode job lives in the world scene, above the asset
    // layer: the manager reaches it through this maker.
    InstallMapSquareJobMaker(&MakeMapSquareDecodeJob);
    // So is the fitted scenery model's, in the model library.
    InstallFittedModelHooks(&MakeFittedModelDecodeJob, &FinishFittedModelResult);
    // And the per-part poses of a multi-part model.
    InstallPoseSetBuilder(&PoseSet::BuildStep);
}

void DataArea::CreatePreloadList(ObjectIconList& icons) {
    objects_.Replace(preloadList, std::make_unique<SpritePreloadList>(&app_, *storageOwner, icons),
                     "PreloadList", true);
}

void DataArea::CreatePlayerGroup() {
    auto opened = std::make_unique<PlayerGroup>();
    PlayerGroup* player = opened.get();
    opened->group.OpenWithCallback(*storageOwner, "player",
                                   [player](SettingsGroup&) { LoadDeviceUid(*player); });
    // Open, it waits for its read before it goes.
    std::unique_ptr<PlayerGroup, PlayerGroupRelease> fresh(opened.release());
    objects_.Replace(playerGroup, std::move(fresh), "PlayerGroup");
}

void DataArea::StopDownload() {
    objects_.Delete(backgroundDownload, "BackgroundDownload");
    cacheProgress.reset();
    if (kx9Client)
        if (DiskCache* disk = kx9Client->Disk()) {
            objects_.Note("stop DiskCache");
            disk->Stop();
        }
}

void DataArea::DeletePlayerGroup() {
    objects_.Delete(playerGroup, "PlayerGroup");
}

void DataArea::CloseStores() {
    if (storageOwner) storageOwner->FlushStores(3000);
    objects_.Delete(storageOwner, "StorageOwner");
}

void DataArea::DeleteUpdateClient() {
    objects_.Delete(backgroundDownload, "BackgroundDownload");
    cacheProgress.reset();
    objects_.Delete(kx9Client, "Kx9Client");
}

void DataArea::DeleteArchiveTable() {
    archiveTable.reset();
}

void DataArea::TickUpdateClient() {
    if (kx9Client) kx9Client->Tick();
    if (cacheProgress) cacheProgress->Update(Kx9Client::SteadyMs());
}

void DataArea::RunIdleWork() {
    Kx9Client* kx9 = kx9Client.get();
    if (!kx9 || InstanceIndex() != 0 || !definitionRegistry || definitionRegistry->state != 4) return;
    if (DiskCache* disk = kx9->Disk(); disk && disk->instanceOwner) disk->idleAllowed = 1;
    BackgroundDownload* download = backgroundDownload.get();
    if (!download) return;
    // The download follows the client the start-up made, and a replaced one.
    if (download->Client() != kx9 && archiveTable) download->Attach(*kx9, *archiveTable);
    download->Step(SDL_GetTicks64());
}

const char* DataArea::CacheLinkErrorPage() const {
    if (!kx9Client) return nullptr;
    return ClientSession::ErrorPageFor(kx9Client->answerCode, static_cast<int32_t>(kx9Client->attempts));
}

std::string DataArea::UnverifiedMasterIndexLine() const {
    if (!kx9Client || kx9Client->masterFailures < kStartMasterFailures) return {};
    std::string line = "myrclient: cannot start, the update server's master index does not verify with ";
    if (masterKeyFile.empty())
        line += "the client's own key; the launcher's preferences file names no other (master_index_key=FILE)";
    else
        line += "the key in \"" + masterKeyFile + "\"; check that it is the update server's key";
    return line;
}

std::optional<float> DataArea::TickDefinitions() {
    if (!definitionRegistry) return std::nullopt;
    definitionRegistry->Update();
    return ClientSession::LoadingPercent(definitionRegistry->Progress());
}

bool DataArea::DefinitionsReady() const {
    return definitionRegistry && definitionRegistry->state == 4 && !definitionRegistry->BackendsLoading();
}

void DataArea::InstallPhraseValueText() {
    DefinitionRegistry* registry = definitionRegistry.get();
    if (!registry || !registry->IsReady()) return;
    auto* phrases = dynamic_cast<ChatPhraseDefinitionList*>(registry->TypeList(ChatPhraseDefinition::kType));
    // A registry reset makes a new list, which gets its own.
    if (!phrases || phrases->valueFormatter) return;
    // The list is the registry's, so the registry outlives the callable.
    phrases->valueFormatter = [registry](const ValueTypeRow& type, const std::vector<int32_t>&,
                                         int32_t value) {
        return FormatVariableValue(registry, type, value);
    };
}

void DataArea::UpdateAssets() {
    if (assetManager) assetManager->Update();
}

uint64_t DataArea::DiskCacheBytes() const {
    if (kx9Client)
        if (const DiskCache* disk = kx9Client->Disk()) return disk->totalBytes.load();
    return 0;
}

}  // namespace kel

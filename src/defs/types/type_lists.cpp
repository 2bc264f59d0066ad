// The extras of the type lists that have them.
#include "defs/types/type_lists.h"

#include "cache/client/archive_index.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/models/model_build_service.h"
#include "gl/device/gl_device.h"

namespace kel {

SceneryDefinitionList::SceneryDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind), worldFlag(in.worldFlag) {
    AddCache(1024, true);
    if (in.source) modelArchive = in.source->MakeArchive(model_build::kModelArchive);
}

SceneryDefinitionList::~SceneryDefinitionList() = default;

NpcDefinitionList::NpcDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind), worldFlag(in.worldFlag) {
    if (in.source) modelArchive = in.source->MakeArchive(model_build::kModelArchive);
}

// The caches go before the back-end: a model being built may hold the last
// handle of a definition only through them.
NpcDefinitionList::~NpcDefinitionList() {
    bodyModels.Clear();
    headModels.Clear();
}

void NpcDefinitionList::Clear() {
    DefinitionList::Clear();
    bodyModels.Clear();
    headModels.Clear();
}

void NpcDefinitionList::Trim(uint32_t maxAge) {
    DefinitionList::Trim(maxAge);
    bodyModels.cache.TrimByAge(maxAge);
    headModels.cache.TrimByAge(maxAge);
}

std::array<std::string, 3> ItemDefinitionList::DefaultTextsFor(uint32_t language) {
    return DefaultOptionTexts(language);
}

EnvironmentDefinitionList::EnvironmentDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind) {
    if (in.source) modelArchive = in.source->MakeArchive(model_build::kModelArchive);
}

// As for the NPCs: the models go before the back-end.
EnvironmentDefinitionList::~EnvironmentDefinitionList() {
    models.Clear();
}

void EnvironmentDefinitionList::Clear() {
    DefinitionList::Clear();
    models.Clear();
}

void EnvironmentDefinitionList::Trim(uint32_t maxAge) {
    DefinitionList::Trim(maxAge);
    models.cache.TrimByAge(maxAge);
}

ItemDefinitionList::ItemDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind), registry(in.registry), worldFlag(in.worldFlag) {
    if (in.source) modelArchive = in.source->MakeArchive(model_build::kModelArchive);
    const std::array<std::string, 3> texts = DefaultTextsFor(in.language ? *in.language : 0);
    groundOptions[2] = texts[0];
    groundOptions[5] = texts[1];
    inventoryOptions[4] = texts[2];
}

ItemDefinitionList::~ItemDefinitionList() {
    models.Clear();
}

void ItemDefinitionList::Clear() {
    DefinitionList::Clear();
    models.Clear();
}

void ItemDefinitionList::Trim(uint32_t maxAge) {
    DefinitionList::Trim(maxAge);
    models.cache.TrimByAge(maxAge);
}

SpotEffectDefinitionList::SpotEffectDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind) {
    if (in.source) modelArchive = in.source->MakeArchive(model_build::kModelArchive);
}

// As for the NPCs: the models go before the back-end.
SpotEffectDefinitionList::~SpotEffectDefinitionList() {
    models.Clear();
    fallbackModel.Reset();
}

void SpotEffectDefinitionList::Clear() {
    DefinitionList::Clear();
    models.Clear();
}

void SpotEffectDefinitionList::Trim(uint32_t maxAge) {
    DefinitionList::Trim(maxAge);
    models.TrimByAge(maxAge);
}

SequenceDefinitionList::SequenceDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind),
      type77List(in.type77List),
      animationSources(in.source, MadeCache(kSkeletalCache), MadeCache(kFrameSetCache)) {
    // Records of this list name their masks by id in the list it holds.
    SequenceDefinition::SetMaskSource([](DefinitionOwner* owner) -> DefinitionTypeList* {
        if (owner->TypeId() != SequenceDefinition::kType) return nullptr;
        return static_cast<SequenceDefinitionList*>(owner)->type77List;
    });
}

template <typename T>
TwoArchiveList<T>::TwoArchiveList(const TypeListInputs& in, int32_t kind) : DefinitionList<T>(in, kind) {
    if (in.source) second_ = in.source->MakeArchive(kPhraseArchiveHigh);
    CountFiles();
}

template <typename T>
void TwoArchiveList<T>::CountFiles() {
    const uint32_t group = PhraseGroupOf(this->TypeId());
    DefinitionArchive* first = this->ArchiveAccess();
    if (this->fileCount == 0 && first && first->IndexStatus() == LoadStatus::kReady)
        this->fileCount = static_cast<int32_t>(first->Index().GroupFileLimit(group));
    if (secondFileCount == 0 && second_ && second_->IndexStatus() == LoadStatus::kReady)
        secondFileCount = static_cast<int32_t>(second_->Index().GroupFileLimit(group));
}

template <typename T>
LoadStatus TwoArchiveList<T>::RequestFile(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive,
                                          int32_t id, uint8_t priority, bool urgent) {
    (void)archive;
    // The high ids are offset by 0x8000 in the second archive; every other
    // id, a negative one too, is split as the type splits it, so -1 names no
    // file rather than the last of the first archive.
    const bool high = PhraseArchiveOf(id) == kPhraseArchiveHigh;
    DefinitionArchive* from = high ? second_.get() : this->ArchiveAccess();
    if (!from) return LoadStatus::kNotYet;
    const LoadStatus index = from->IndexStatus();
    if (index != LoadStatus::kReady) return index;
    return from->RequestFile(out, PhraseGroupOf(this->TypeId()), high ? PhraseFileOf(id) : this->FileOf(id),
                             priority, urgent);
}

template class TwoArchiveList<ChatPhraseDefinition>;
template class TwoArchiveList<ChatPhraseGroupDefinition>;

void ChatPhraseDefinitionList::ExtendIndex() {
    CountFiles();
    if (fileCount == 0 || secondFileCount == 0) return;
    const int32_t total = fileCount + secondFileCount;
    if (phraseIndex.entries.Empty()) {
        phraseIndex.entries.Reserve(static_cast<size_t>(total));
        for (int32_t n = 0; n < total; ++n) phraseIndex.entries.EmplaceBack();
        phraseIndex.firstCount = fileCount;
        phraseIndex.secondCount = secondFileCount;
    }
    DefinitionArchive* first = ArchiveAccess();
    if (!first || !second_ || !first->PollOpen() || !second_->PollOpen()) return;
    auto fill = [this](int32_t n, const ChatPhraseDefinition& phrase) {
        DefinitionNameList::Entry& entry = phraseIndex.entries[static_cast<size_t>(n)];
        entry.id = static_cast<uint32_t>(phrase.Id());
        const std::string text = phrase.JoinedText();
        entry.name.AssignRange(text.data(), text.data() + text.size());
        entry.searchable = phrase.phraseFlag ? 1 : 0;
    };
    const int32_t end = std::min(total, indexedCount + kIndexStep);
    for (; indexedCount < end; phraseIndex.loadedCount = ++indexedCount) {
        const int32_t n = indexedCount;
        const int32_t id = n < fileCount ? n : 0x8000 + n - fileCount;
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* handle = Backend()->Get(id, &status);
        if (handle && *handle) {
            fill(n, *DefinitionAs<ChatPhraseDefinition>(*handle));
        } else if (status == LoadStatus::kFailed) {
            // A phrase whose file cannot be had is indexed as a new record of
            // its id, so that a gap in the ids cannot stop the index for good.
            fill(n, ChatPhraseDefinition(nullptr, id));
        } else {
            // Not loaded yet: this tick's work ends; it is asked for again next tick.
            return;
        }
    }
}

void MapElementGlHook::OnContextEvent(int32_t code) {
    if (code == kGlContextLost || code == kGlContextRestored) list_.ClearDerivedCache();
}

MapElementDefinitionList::MapElementDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind) {
    // Registered before the cache exists, as the device walks its owners.
    if (GlDevice::Get()) glHook_ = std::make_unique<MapElementGlHook>(*this);
    AddCache(0, false);
}

MapElementDefinitionList::~MapElementDefinitionList() {
    // The cache goes first, then the device registration, then the back-end.
    Cache(0).Clear();
    glHook_.reset();
}

WorldAreaDefinitionList::WorldAreaDefinitionList(const TypeListInputs& in, int32_t kind)
    : DefinitionList(in, kind) {
    AddCache(32, false);
}

void WorldAreaDefinitionList::OnAllDefinitionsLoaded() {
    // From the top down, so that the smallest id of a shared key stays.
    for (int32_t id = fileCount - 1; id >= 0; --id) {
        const SharedRef<Definition>* handle = Backend()->Get(id, nullptr);
        if (!handle || !*handle) continue;
        keyIndex.FindOrInsert(DefinitionAs<WorldAreaDefinition>(*handle)->key).node->value = id;
    }
}

int32_t WorldAreaDefinitionList::IdOfKey(uint32_t key) const {
    const auto* node = keyIndex.Find(key);
    return node ? node->value : -1;
}

const SharedRef<Definition>* VarpBitDefinitionList::FindVariable(const VarDomain* domain, int32_t id) {
    return registry ? registry->GetVarDefinition(domain, id) : nullptr;
}

}  // namespace kel

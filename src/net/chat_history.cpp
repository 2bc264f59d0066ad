// The chat history's filing and dropping of lines.
#include "net/chat_history.h"

#include "platform/client_state_listener.h"
#include "ui/change_tracker.h"

namespace kel {

// Each added line becomes a record owned by an id map, while a per-type list holds only its id,
// newest at the front. Records are also linked by id across types, so filing a line and dropping
// an old one must update the map, the list and the neighbours' links together. Reaching the login
// screen empties everything.
ChatHistory::ChatHistory(std::function<int32_t()> tick, ChangeTracker* changes)
    : tick_(std::move(tick)), changes_(changes) {}

void ChatHistory::AddMessage(int32_t type, int32_t value, std::string_view name, std::string_view displayName,
                             std::string_view plainName, std::string_view text, const ChatSenderRank* rank,
                             std::string_view channel, int32_t phraseId) {
    std::deque<int32_t>& list = byType_[type];
    const int32_t id = nextId_++;
    auto record = std::make_unique<ChatMessage>();
    ChatMessage& m = *record;
    m.id = id;
    m.tick = tick_ ? tick_() : 0;
    m.addedAt = clock ? clock() : 0;
    m.type = type;
    m.value = value;
    m.senderName = name;
    m.displayName = displayName;
    m.sourceText = plainName;
    m.fourthText = channel;
    m.text = text;
    m.phraseId = phraseId;
    m.hasExtra = phraseId != -1;
    m.extra = phraseId;
    m.rank = rank;
    // The rank is kept as a pointer, not copied, so the row must outlive the record. A null rank
    // gives icon -1.
    m.icon = rank ? rank->icon : -1;
    if (auto before = byId_.find(id - 1); before != byId_.end()) {
        before->second->nextId = id;
        m.prevId = id - 1;
    }
    byId_.emplace(id, std::move(record));
    list.push_front(id);
    while (list.size() > static_cast<size_t>(kPerType)) {
        const int32_t dropped = list.back();
        list.pop_back();
        auto it = byId_.find(dropped);
        // The dropped line may sit mid-chain, since other types share the ids. If 4, 5 and 6 are
        // linked and 5 goes, 4 then points to 6 and back. This must happen before the erase, which
        // frees the record.
        const ChatMessage& gone = *it->second;
        if (auto n = byId_.find(gone.nextId); gone.nextId != -1 && n != byId_.end()) n->second->prevId = gone.prevId;
        if (auto p = byId_.find(gone.prevId); gone.prevId != -1 && p != byId_.end()) p->second->nextId = gone.nextId;
        byId_.erase(it);
    }
    if (changes_) changes_->StampChange(0);
}

void ChatHistory::AddMessage(const ScriptChatMessage& message) {
    // A script line has no rank, and without an extra value its phrase id is -1, which clears
    // hasExtra again in the record.
    AddMessage(message.type, message.value, message.senderName, message.displayName, message.sourceText,
               message.text, nullptr, message.fourthText, message.hasExtra ? message.extra : -1);
}

void ChatHistory::Clear() {
    byType_.clear();
    byId_.clear();
    // Ids start again from 0, so an id remembered from before the clear can later name a different
    // line.
    nextId_ = 0;
}

int32_t ChatHistory::CountOfType(int32_t type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? 0 : static_cast<int32_t>(it->second.size());
}

int32_t ChatHistory::IdOfType(int32_t type, int32_t n) const {
    auto it = byType_.find(type);
    if (it == byType_.end() || n < 0 || static_cast<size_t>(n) >= it->second.size()) return -1;
    return it->second[static_cast<size_t>(n)];
}

const ChatMessage* ChatHistory::Find(int32_t id) const {
    // The pointer lasts until its line is dropped or the history is cleared.
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second.get();
}

std::vector<int32_t> ChatHistory::Types() const {
    std::vector<int32_t> types;
    for (const auto& [type, list] : byType_)
        if (!list.empty()) types.push_back(type);
    return types;
}

void ChatHistory::OnStateChanged(int32_t, int32_t newState) {
    if (newState == client_state::kLoginScreen) Clear();
}

}  // namespace kel

// The waiting scenery changes' order, their tile index and the gaps between
// compactions.
#include "world/actors/pending_scenery_changes.h"

#include <algorithm>
#include <cassert>

namespace kel {

namespace {
const std::vector<SceneryObjectChange*> kNone;
}  // namespace

void PendingSceneryChanges::push_back(const Ref& change) {
    if (!change) return;
    changes_.push_back(change);
    byTile_[TileOf(*change)].push_back(change.Get());
    ++live_;
}

void PendingSceneryChanges::clear() {
    changes_.clear();
    taken_.clear();
    byTile_.clear();
    live_ = 0;
}

const std::vector<SceneryObjectChange*>& PendingSceneryChanges::OnTile(int32_t level, int32_t x,
                                                                       int32_t z) const {
    const auto it = byTile_.find({level, x, z});
    return it == byTile_.end() ? kNone : it->second;
}

void PendingSceneryChanges::Unlist(SceneryObjectChange* change) {
    --live_;
    // A waiting change keeps its place; the index is found by it.
    const auto it = byTile_.find(TileOf(*change));
    assert(it != byTile_.end());
    if (it == byTile_.end()) return;
    std::vector<SceneryObjectChange*>& on = it->second;
    const auto at = std::find(on.begin(), on.end(), change);
    if (at != on.end()) on.erase(at);
    if (on.empty()) byTile_.erase(it);
}

void PendingSceneryChanges::Take(SceneryObjectChange* change) {
    Unlist(change);
    taken_.insert(change);
    // A gap for every change still waiting is enough: closing them then
    // costs no more than the takes that made them.
    if (taken_.size() > 64 && taken_.size() > live_) Compact();
}

void PendingSceneryChanges::TakeAt(size_t i) {
    Ref& slot = changes_[i];
    if (!slot) return;
    Unlist(slot.Get());
    slot.Reset();
}

void PendingSceneryChanges::Compact() const {
    if (changes_.size() == live_) return;
    std::erase_if(changes_, [this](const Ref& c) { return !c || taken_.contains(c.Get()); });
    taken_.clear();
}

}  // namespace kel

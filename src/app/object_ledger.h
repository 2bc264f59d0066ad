// How the application's areas make, replace and delete what they own. Every
// step is traced ("create X", "delete X"), which the start-up and shut-down
// tests read, and a client-state listener leaves the client's list before
// its object goes, so no state change reaches it half destroyed.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/client_state_listener.h"

namespace kel {

// Main thread only.
class ObjectLedger {
public:
    using Trace = std::function<void(const std::string&)>;

    ObjectLedger(const Trace& trace, std::vector<ClientStateListener*>& listeners)
        : trace_(trace), listeners_(listeners) {}

    void Note(const std::string& event) const {
        if (trace_) trace_(event);
    }

    // Empties `member` first, then unregisters and deletes what it held; an
    // empty member is skipped.
    template <typename T, typename D>
    void Delete(std::unique_ptr<T, D>& member, const char* name) {
        if (!member) return;
        std::unique_ptr<T, D> object = std::move(member);
        if constexpr (std::is_base_of_v<ClientStateListener, T>)
            std::erase(listeners_, static_cast<ClientStateListener*>(object.get()));
        Note(std::string("delete ") + name);
        object.reset();
    }

    // Stores `fresh` in `member`, then deletes what it held before; a
    // listener joins the client's list after the old one left it.
    template <typename T, typename D>
    T& Replace(std::unique_ptr<T, D>& member, std::unique_ptr<T, D> fresh, const char* name,
               bool listener = false) {
        std::unique_ptr<T, D> old = std::exchange(member, std::move(fresh));
        Note(std::string("create ") + name);
        Delete(old, name);
        if constexpr (std::is_base_of_v<ClientStateListener, T>)
            if (listener) listeners_.push_back(member.get());
        return *member;
    }

private:
    const Trace& trace_;
    std::vector<ClientStateListener*>& listeners_;
};

}  // namespace kel

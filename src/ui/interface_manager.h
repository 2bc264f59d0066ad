// Not built yet: the interface manager. It owns the interface group cache and
// is the components' host; the layout, walk, input and draw are missing, so
// it draws nothing and the components it hosts find no canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/byte_buffer.h"
#include "platform/client_state_listener.h"
#include "platform/touch_handlers.h"
#include "ui/component_host.h"
#include "ui/interface_cache.h"

namespace kel {

// Main thread only.
class InterfaceManager final : public ClientStateListener, public ComponentHost {
public:
    void OnStateChanged(int32_t, int32_t) override {}
    // Pinches go to the interfaces, which do not exist yet.
    void EndPinch() {}
    void HandlePinch(const PinchEvent&) {}

    // Makes the group cache over the registry's interface group files, which
    // must outlive it.
    void AttachGroupFiles(const std::vector<std::vector<ByteBuffer>>* groupFiles);
    // Decodes every group that has files; a damaged one is logged and left
    // out. Returns how many groups are ready.
    int32_t DecodeAllGroups();

    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t LanguageIndex() const override { return languageIndex; }
    bool IsAwaitingComponent(const InterfaceComponent&) const override { return false; }
    bool FindItem(int32_t, std::string&, bool&) override { return false; }
    void DrawComponentList(const std::vector<ComponentEntry>&, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t) override {}
    const AttachedInterface* FindAttachedInterface(int32_t) const override { return nullptr; }
    const std::vector<ComponentEntry>* GroupRootList(int32_t interfaceId) override;

    // The root interface's id, -1 for none. With no interfaces to lay out,
    // the stand-in counts its empty root as there, so the login screen shows.
    int32_t rootId = 0;
    int32_t languageIndex = 0;
    std::unique_ptr<InterfaceCache> cache;

private:
    const std::vector<std::vector<ByteBuffer>>* groupFiles_ = nullptr;
};

}  // namespace kel

// What the sub-interface table reaches of the running client: the interface
// manager's layout and root, the script manager for hooks 36, 40 and 41, the
// change log's counter and the game connection for the answer and
// close-modal packets.
#pragma once

#include "ui/sub_interfaces.h"

namespace kel {

class MyrApp;

// Main thread only.
class AppSubInterfaceHost final : public SubInterfaceHost {
public:
    explicit AppSubInterfaceHost(MyrApp& app) : app_(app) {}

    void LayoutComponents(const std::vector<ComponentEntry>& list, int32_t parentWidth, int32_t parentHeight,
                          bool announce) override;
    void DispatchHookNow(const ComponentRef& component, const ComponentHook& hook) override;
    void RunLoadHooks(int32_t interfaceId) override;
    void DropMaskOverrides(int32_t interfaceId) override;
    // A closing interface's entries leave the right-click menu.
    void DropMenuEntries(int32_t interfaceId) override;
    void DropPinnedImages(int32_t interfaceId) override;
    int32_t ChangeLogCounter() const override;
    // Model drawing has no animation player yet.
    void RestartModelAnimation(InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override;
    bool RootGroupLoaded() const override;
    bool SendClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) override;

private:
    MyrApp& app_;
};

}  // namespace kel

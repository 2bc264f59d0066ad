// Sub-interfaces: interface groups shown inside a host component, opened,
// moved and closed by the server's packets and by client scripts. A close
// never removes table entries while it walks the table: it collects host ids
// in a SubInterfaceCloseList and removes them once the walk is over.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cache/load_status.h"
#include "ui/interface_group.h"

namespace kel {

class InterfaceCache;

// One open sub-interface. The server's packets and the entity-bound kinds
// may derive records that answer IsValid from their own state.
// Main thread only.
class SubInterface {
public:
    static constexpr int32_t kOpening = 1;
    static constexpr int32_t kOpen = 0;
    static constexpr int32_t kClosing = 2;
    // Opened by a client script.
    static constexpr int32_t kScriptKind = 3;
    // Closed by the close-modal command.
    static constexpr int32_t kModalKind = 0;

    SubInterface(int32_t interfaceId, uint32_t hostId, int32_t kind, int32_t scriptFlag = 0)
        : interfaceId(interfaceId), hostId(hostId), kind(kind), scriptFlag(scriptFlag) {}
    virtual ~SubInterface() = default;
    // The walk closes an open sub-interface that answers false.
    virtual bool IsValid() { return true; }

    // The host's interface id: the high 16 bits of its packed id.
    int32_t HostInterfaceId() const { return static_cast<int32_t>(hostId >> 16); }

    int32_t state = kOpening;
    int32_t interfaceId;
    // interface id << 16 | component index of the host component.
    uint32_t hostId;
    int32_t kind;
    int32_t scriptFlag;
};

using SubInterfaceRef = std::shared_ptr<SubInterface>;

// What opening and closing need of the interface manager: layout, the
// script hooks, the event-mask overrides, the menu and the game connection.
// Main thread only.
class SubInterfaceHost {
public:
    virtual ~SubInterfaceHost() = default;

    // Lays out a component list inside a parent of the given size; announce
    // raises the resize hooks.
    virtual void LayoutComponents(const std::vector<ComponentEntry>& list, int32_t parentWidth,
                                  int32_t parentHeight, bool announce) = 0;
    // Runs hook 40 or 41 of one component at once.
    virtual void DispatchHookNow(const ComponentRef& component, const ComponentHook& hook) = 0;
    // Runs the load hooks (hook 36) of every component of a group.
    virtual void RunLoadHooks(int32_t interfaceId) = 0;
    // Drops every event-mask override of the components of an interface.
    virtual void DropMaskOverrides(int32_t interfaceId) = 0;
    // Drops the right-click menu's entries that target an interface.
    virtual void DropMenuEntries(int32_t interfaceId) = 0;
    // Lets go of the images scripts pinned for an interface's components.
    virtual void DropPinnedImages(int32_t interfaceId) { (void)interfaceId; }
    // The change log's update counter.
    virtual int32_t ChangeLogCounter() const = 0;
    // Resets a model component's animation state and restarts its animation
    // at the current tick.
    virtual void RestartModelAnimation(InterfaceComponent& model) = 0;
    // The root interface id, -1 for none, and whether its group is attached.
    virtual int32_t RootInterfaceId() const = 0;
    virtual bool RootGroupLoaded() const = 0;
    // Sends a client packet on the game connection; false when none is
    // connected.
    virtual bool SendClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) = 0;
};

class SubInterfaces;

// Host ids collected by a close; Apply (or the destructor) removes their
// table entries.
// Main thread only.
class SubInterfaceCloseList {
public:
    explicit SubInterfaceCloseList(SubInterfaces& table);
    ~SubInterfaceCloseList();
    SubInterfaceCloseList(const SubInterfaceCloseList&) = delete;
    SubInterfaceCloseList& operator=(const SubInterfaceCloseList&) = delete;

    void Add(uint32_t hostId) { hostIds_.push_back(hostId); }
    bool Contains(uint32_t hostId) const;
    void Apply();
    const std::vector<uint32_t>& HostIds() const { return hostIds_; }

private:
    SubInterfaces& table_;
    std::vector<uint32_t> hostIds_;
};

// The manager's table of open sub-interfaces, keyed by host id, at most one
// per host. The manager owns one; the root interface itself is the
// manager's, so closing everything closes the root there and then calls
// CloseAll here.
// Main thread only.
class SubInterfaces {
public:
    static constexpr int32_t kServerTreeHook = 40;
    static constexpr int32_t kSubInterfaceChangeHook = 41;
    static constexpr int32_t kAnswerOpcode = 98;
    static constexpr int32_t kCloseModalOpcode = 57;

    SubInterfaces() = default;
    SubInterfaces(const SubInterfaces&) = delete;
    SubInterfaces& operator=(const SubInterfaces&) = delete;

    // The group cache and the manager's services; both must outlive the table.
    void Attach(InterfaceCache* cache, SubInterfaceHost* host);

    InterfaceCache* Cache() const { return cache_; }
    SubInterfaceHost* Host() const { return host_; }

    // The sub-interface on a host, or the empty reference.
    const SubInterfaceRef& Find(uint32_t hostId) const;
    size_t Count() const { return table_.size(); }
    const std::unordered_map<uint32_t, SubInterfaceRef>& Entries() const { return table_; }

    // Attaches a sub-interface under its host, closing what was there; the
    // server (fromScript false) also runs the group's load hooks and hook
    // 41 on the root tree. An interface that would show inside itself is
    // refused: false.
    bool Open(const SubInterfaceRef& subInterface, bool fromScript);
    // Closes one sub-interface and everything opened inside it by scripts.
    void Close(const SubInterfaceRef& subInterface, bool evict, bool fromScript);
    // Closes the sub-interface on a host when one is there and not closing.
    bool CloseOnHost(uint32_t hostId, bool evict, bool fromScript);
    void CloseRecursive(const SubInterfaceRef& subInterface, bool evict, bool fromScript,
                        SubInterfaceCloseList& closeList);
    // Closes every sub-interface (the root is the manager's).
    void CloseAll();
    // Tells the server, then closes every sub-interface of the modal kind.
    void CloseModal();
    // Re-keys a sub-interface under a new host.
    void Move(const SubInterfaceRef& subInterface, uint32_t newHostId);
    // The server's move: closes what the new host shows, then moves.
    bool MoveFromServer(uint32_t oldHostId, uint32_t newHostId);

    // Hook 40 or 41 over a ready group's components; false while the group
    // is not ready.
    bool RaiseGroupHook(int32_t interfaceId, int32_t kind);
    void RaiseHookInTree(const std::vector<ComponentEntry>& components, int32_t kind);

    // The component's parent, crossing into the host of a sub-interface when
    // the component is a top-level one of a group that is not the root.
    const ComponentRef& FindParent(LoadStatus& status, const InterfaceComponent& component,
                                   const InterfaceGroup& group);

    // The component whose answer went out and whose reply has not come.
    const ComponentRef& AnsweredComponent() const { return answered_; }
    // Sets the answered component unless one is set; false when one was.
    bool SetAnsweredComponent(const ComponentRef& component);
    // Sends the answer packet for the answered component when connected.
    bool SendAnswerPacket();
    void ClearAnsweredComponent() { answered_.reset(); }

    // The change log's counter when the server last opened one; -1 before.
    int32_t ChangeCounterAtLastOpen() const { return changeCounterAtOpen_; }

    static const SubInterfaceRef kEmpty;

private:
    friend class SubInterfaceCloseList;

    // Whether showing `interfaceId` under `hostId` would put it inside itself.
    bool WouldNestInItself(int32_t interfaceId, uint32_t hostId) const;

    InterfaceCache* cache_ = nullptr;
    SubInterfaceHost* host_ = nullptr;
    std::unordered_map<uint32_t, SubInterfaceRef> table_;
    ComponentRef answered_;
    int32_t changeCounterAtOpen_ = -1;
    int32_t hookDepth_ = 0;
};

}  // namespace kel

// Interface commands.
#include "commands/interface_commands.h"

#include <array>
#include <memory>
#include <string>

#include "commands/component_command_context.h"
#include "commands/component_script_ops.h"
#include "script/instructions/instruction_support.h"
#include "ui/component_input.h"
#include "ui/interface_cache.h"
#include "ui/sub_interfaces.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// These commands let scripts run component ops, inspect, open and close sub-interfaces, bind op
// keys and handle a few texts. Handlers reach shared state through the current command context:
// the interface cache finds components, the sub-interface table holds what is open on which host,
// and RunOp hands ops to the component input. The commands for the active component go through
// ScriptOps::OnActiveComponent, which calls back with the component. Depending on the command, a
// missing context or component is skipped quietly, answered with a default or ends the run, so
// check the handler before relying on either.
void RunOp(const ComponentRef& component, int32_t op) {
    ComponentCommandContext* context = ComponentCommands();
    ComponentInput* input = context ? context->Input() : nullptr;
    if (input == nullptr) return;
    const int32_t slot =
        component->dynamicChildSlot == InterfaceComponent::kUnset ? -1 : component->dynamicChildSlot;
    input->RunComponentOp(component, component->ComponentId(), slot, op, nullptr);
}

// The lenient form: only a failed pop ends the run. Without a cache, or with a component that is
// not ready, the op is dropped and the script goes on.
template <int32_t Op>
ScriptStatus* RunComponentOpFixed(ScriptClient&, ScriptState& state) {
    int32_t id = 0, child = 0;
    if (!PopInts(state, id, child)) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptStatus::Next;
    // Starting from kFailed means a lookup that leaves the status alone does not count as ready.
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef component = cache->GetComponentOrChild(status, id, child);
    if (status == LoadStatus::kReady && component) RunOp(component, Op);
    return ScriptStatus::Next;
}

// The strict form of the command above: an op outside 1 to 10, no cache or no component ends the
// run. It tests the component itself and does not look at the load status.
ScriptStatus* RunComponentOpN(ScriptClient&, ScriptState& state) {
    int32_t id = 0, child = 0, op = 0;
    if (!PopInts(state, id, child, op)) return ScriptErrorStatus();
    if (op < 1 || op > 10) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef component = cache->GetComponentOrChild(status, id, child);
    if (!component) return ScriptErrorStatus();
    RunOp(component, op);
    return ScriptStatus::Next;
}

// Callback for OnActiveComponent, whose signature it must match. It pops the op itself, with the
// same 1 to 10 limit as RunComponentOpN.
ScriptStatus* RunActiveOp(const ComponentRef& component, const InterfaceGroupRef&, ScriptClient&,
                          ScriptState& state) {
    int32_t op = 0;
    if (!PopInts(state, op)) return ScriptErrorStatus();
    if (op < 1 || op > 10) return ScriptErrorStatus();
    RunOp(component, op);
    return ScriptStatus::Next;
}

ScriptStatus* RunActiveComponentOp(ScriptClient& client, ScriptState& state) {
    return ScriptOps::OnActiveComponent(client, state, &RunActiveOp);
}

ScriptStatus* GetRootInterface(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    return PushInt(state, context ? context->RootInterface() : -1);
}

SubInterfaces* Table() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->SubInterfaceTable() : nullptr;
}

// The sub-interface on a host unless it is closing.
const SubInterfaceRef& Shown(int32_t hostId) {
    SubInterfaces* table = Table();
    // The result is a reference, so the empty case needs an object that outlives the call; a local
    // SubInterfaceRef would dangle.
    if (table == nullptr) return SubInterfaces::kEmpty;
    const SubInterfaceRef& shown = table->Find(static_cast<uint32_t>(hostId));
    // A closing entry is still in the table but is reported as absent, so HasSubInterface answers
    // 0 for it while GetOpenInterfaceCount still counts it.
    return shown && shown->state != SubInterface::kClosing ? shown : SubInterfaces::kEmpty;
}

int32_t RootOrNone() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->RootInterface() : -1;
}

ScriptStatus* GetOpenInterfaceCount(ScriptClient&, ScriptState& state) {
    SubInterfaces* table = Table();
    // The root interface is not in the table's count and adds one when set: two table entries and
    // a root give 3.
    const int32_t count = (table ? static_cast<int32_t>(table->Count()) : 0) + (RootOrNone() != -1 ? 1 : 0);
    return PushInt(state, count);
}

// Index 0 is the root when there is one, and table entries follow. With root 10 and entries 20 and
// 30, indexes 0 to 3 give 10, 20, 30 and -1; without a root, index 0 gives 20. The numbering must
// stay in step with GetOpenInterfaceCount, which counts the same things.
ScriptStatus* GetOpenInterface(ScriptClient&, ScriptState& state) {
    int32_t k = 0;
    if (!PopInts(state, k)) return ScriptErrorStatus();
    const int32_t root = RootOrNone();
    if (root != -1) {
        if (k == 0) return PushInt(state, root);
        // A negative index names nothing; stepping it down could pass the int range.
        if (k < 0) return PushInt(state, -1);
        // Takes the root's place out of the index, so the loop below can count table entries from
        // 0.
        --k;
    }
    // Closing records still count: the table's own order, as it stands.
    if (SubInterfaces* table = Table(); table != nullptr && k >= 0)
        for (const auto& [hostId, entry] : table->Entries())
            if (k-- == 0) return PushInt(state, entry->interfaceId);
    return PushInt(state, -1);
}

ScriptStatus* HasSubInterface(ScriptClient&, ScriptState& state) {
    int32_t host = 0;
    if (!PopInts(state, host)) return ScriptErrorStatus();
    return PushInt(state, Shown(host) ? 1 : 0);
}

// The interface id is on top, pushed after its host.
ScriptStatus* IsInterfaceOpenIn(ScriptClient&, ScriptState& state) {
    int32_t id = 0, host = 0;
    if (!PopInts(state, host, id)) return ScriptErrorStatus();
    const SubInterfaceRef& shown = Shown(host);
    // An empty host and a host that shows another interface both give 0.
    return PushInt(state, shown && shown->interfaceId == id ? 1 : 0);
}

// Twin of the test above: its own slot, the same answer.
ScriptStatus* HasInterfaceOpenIn(ScriptClient& client, ScriptState& state) {
    return IsInterfaceOpenIn(client, state);
}

// The new sub-interface is marked kScriptKind, the mark CloseInterfaceIn looks for before it
// closes anything. Without a table the request is dropped and the script goes on.
ScriptStatus* OpenInterfaceIn(ScriptClient&, ScriptState& state) {
    int32_t id = 0, host = 0;
    if (!PopInts(state, host, id)) return ScriptErrorStatus();
    SubInterfaces* table = Table();
    if (table == nullptr) return ScriptStatus::Next;
    table->Open(std::make_shared<SubInterface>(id, static_cast<uint32_t>(host), SubInterface::kScriptKind, 1),
                true);
    return ScriptStatus::Next;
}

// Table() is used without a null test because Shown finds an entry only when there is a table. The
// entry is held by value, not by reference, so it stays valid while Close works on the table. An
// empty host, or one already closing, is no error.
ScriptStatus* CloseInterfaceIn(ScriptClient&, ScriptState& state) {
    int32_t host = 0;
    if (!PopInts(state, host)) return ScriptErrorStatus();
    // What the server opened is the server's to close.
    if (const SubInterfaceRef shown = Shown(host); shown && shown->kind == SubInterface::kScriptKind)
        Table()->Close(shown, true, true);
    return ScriptStatus::Next;
}

ScriptStatus* CloseModalInterfaces(ScriptClient&, ScriptState&) {
    if (SubInterfaces* table = Table()) table->CloseModal();
    return ScriptStatus::Next;
}

// The packet goes out only if the table accepts the component as the answered one, so setting must
// come before sending. Without a table or a component nothing happens.
void AwaitServer(const ComponentRef& component) {
    SubInterfaces* table = Table();
    if (table != nullptr && component && table->SetAnsweredComponent(component)) table->SendAnswerPacket();
}

ScriptStatus* AwaitOnActive(const ComponentRef& component, const InterfaceGroupRef&, ScriptClient&,
                            ScriptState&) {
    AwaitServer(component);
    return ScriptStatus::Next;
}

ScriptStatus* AwaitServerOnActiveComponent(ScriptClient& client, ScriptState& state) {
    return ScriptOps::OnActiveComponent(client, state, &AwaitOnActive);
}

// No cache or an unknown component ends the run. Once the component is found the script continues,
// even if AwaitServer sent nothing.
ScriptStatus* AwaitServerOnComponent(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef component = cache->GetComponent(status, id);
    if (!component) return ScriptErrorStatus();
    AwaitServer(component);
    return ScriptStatus::Next;
}

// The name is taken from the group's first component. Anything missing on the way leaves the name
// empty, and the script gets an empty string instead of an error.
ScriptStatus* GetInterfaceName(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    PooledString name;
    if (InterfaceCache* cache = ComponentInterfaces()) {
        LoadStatus status = LoadStatus::kFailed;
        // Only the low 16 bits of the id choose the group, so 0x00050007 and 7 name the same one.
        const InterfaceGroupRef& group = cache->GetGroup(status, id & 0xFFFF, 0);
        // The list is checked for being empty before its first slot is read, and the slot itself
        // may hold no component.
        if (status == LoadStatus::kReady && group && !group->components.empty() &&
            group->components[0].component) {
            const std::string& full = group->components[0].component->name;
            // Keeps what stands before the first colon: "shop:main" gives "shop". Without a colon
            // find returns npos, and substr then keeps the whole name.
            name.AssignCString(full.substr(0, full.find(':')).c_str());
        }
    }
    return instructions::PushString(state, std::move(name));
}

// Stricter than GetInterfaceName: the id is passed on without masking, and a missing cache or
// group ends the run.
ScriptStatus* GetInterfaceComponentCount(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    const InterfaceGroupRef& group = cache->GetGroup(status, id, 0);
    if (!group) return ScriptErrorStatus();
    // This is the number of slots in the group, including those that hold no component.
    return PushInt(state, static_cast<int32_t>(group->components.size()));
}

ScriptStatus* SetComponentOpKeyById(ScriptClient&, ScriptState& state) {
    int32_t op = 0, key = 0, modifier = 0, id = 0;
    if (!PopInts(state, op, key, modifier, id)) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    // The op is checked before it is used as an array index below.
    if (cache == nullptr || op < 1 || op > 10) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef& component = cache->GetComponent(status, id);
    if (!component) return ScriptErrorStatus();
    // The key table is made on the first binding; later calls reuse it, so bindings of other ops
    // survive.
    if (!component->keyTable) component->keyTable = std::make_unique<OpKeyTable>();
    OpKeyTable& table = *component->keyTable;
    // Ops count from 1 and the arrays from 0, so op 1 lands in entry 0 and op 10 in entry 9. An
    // earlier key for the same op is replaced.
    table.keyCodes[static_cast<size_t>(op - 1)] = {key};
    table.modifierMasks[static_cast<size_t>(op - 1)] = {modifier};
    table.active = 1;
    return ScriptStatus::Next;
}

// Walks the text as UTF-8, one sequence at a time, and writes each angle bracket as a
// four-character name in brackets. All else is copied as it is, apart from the sequences skipped
// below.
ScriptStatus* EscapeTextMarkup(ScriptClient&, ScriptState& state) {
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    const std::string_view text = instructions::TextOf(*popped);
    std::string out;
    // A first estimate only: each bracket grows from one byte to four, and the string then grows
    // by itself.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte gives the length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3 and 0xF0 is 4. A stray
        // continuation byte, 0x80 to 0xBF, counts as 1 and is copied alone.
        const size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // substr stops at the end of the text, so a sequence cut short there yields just the bytes
        // that remain. The step after it may pass the end, which the loop's less-than test allows
        // for.
        const std::string_view sequence = text.substr(i, width);
        i += width;
        // Four-byte sequences lie above U+FFFF; NUL has no place in a text.
        if (width == 4 || lead == 0) continue;
        if (lead == '<')
            out += "<lt>";
        else if (lead == '>')
            out += "<gt>";
        else
            out += sequence;
    }
    PooledString escaped;
    // A C string ends at its first NUL, so the loop has to leave NUL bytes out or the rest of the
    // text would be lost here.
    escaped.AssignCString(out.c_str());
    return instructions::PushString(state, std::move(escaped));
}

// The two ints are popped to keep the stack right but do not affect the answer, which is nine
// empty strings every time.
ScriptStatus* GetEmptyTextRecord(ScriptClient&, ScriptState& state) {
    int32_t a = 0, b = 0;
    if (!PopInts(state, a, b)) return ScriptErrorStatus();
    for (int i = 0; i < 9; ++i)
        if (instructions::PushString(state, PooledString()) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

// The popped int is ignored, and the answer is one empty string.
ScriptStatus* GetEmptyText(ScriptClient&, ScriptState& state) {
    int32_t a = 0;
    if (!PopInts(state, a)) return ScriptErrorStatus();
    return instructions::PushString(state, PooledString());
}

}  // namespace

void InstallInterfaceCommands(ScriptOpcodeInstaller& installer) {
    // Ops 1 to 10 in opcode order.
    constexpr std::array<uint16_t, 10> kRunOps = {793, 690, 555, 546, 1324, 621, 827, 320, 600, 908};
    // Runs parallel to kRunOps: entry i must be the handler for op i + 1, so 793 runs op 1 and 908
    // runs op 10. Reordering one list without the other would bind opcodes to the wrong ops.
    const std::array<ScriptHandler, 10> handlers = {
        &RunComponentOpFixed<1>, &RunComponentOpFixed<2>, &RunComponentOpFixed<3>, &RunComponentOpFixed<4>,
        &RunComponentOpFixed<5>, &RunComponentOpFixed<6>, &RunComponentOpFixed<7>, &RunComponentOpFixed<8>,
        &RunComponentOpFixed<9>, &RunComponentOpFixed<10>};
    for (size_t i = 0; i < kRunOps.size(); ++i) installer.Install(kRunOps[i], handlers[i]);
    installer.Install(613, &RunComponentOpN);
    installer.Install(457, &RunActiveComponentOp);
    installer.Install(484, &GetRootInterface);
    installer.Install(693, &GetOpenInterfaceCount);
    installer.Install(1431, &GetOpenInterface);
    installer.Install(119, &HasSubInterface);
    installer.Install(65, &IsInterfaceOpenIn);
    installer.Install(110, &HasInterfaceOpenIn);
    installer.Install(37, &OpenInterfaceIn);
    installer.Install(1230, &CloseInterfaceIn);
    installer.Install(651, &CloseModalInterfaces);
    installer.Install(222, &AwaitServerOnActiveComponent);
    installer.Install(712, &AwaitServerOnComponent);
    installer.Install(1256, &GetInterfaceName);
    installer.Install(273, &GetInterfaceComponentCount);
    installer.Install(313, &SetComponentOpKeyById);
    installer.Install(1358, &EscapeTextMarkup);
    installer.Install(699, &GetEmptyTextRecord);
    installer.Install(1097, &GetEmptyText);
}

}  // namespace kel

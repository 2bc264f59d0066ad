// The interface record reader. Fields are read in file order straight into
// the component the factory made; the parent links are made only after the
// last file, so a child may come before its parent.
#include "ui/interface_group_decoder.h"

#include <algorithm>
#include <map>

#include "core/diag/kel_exception.h"
#include "script/script_value.h"
#include "ui/container_component.h"

namespace kel {

namespace {

std::string ReadText(ByteBuffer& buffer) {
    String read;
    buffer.ReadString(read);
    return std::string(read.Begin(), read.Length());
}

std::string TrimSpacesAndTabs(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

uint32_t ReadU24(ByteBuffer& buffer) {
    const uint32_t high = buffer.ReadU8();
    return high << 16 | buffer.ReadU16();
}

void ReadKeyBindings(InterfaceComponent& component, ByteBuffer& buffer) {
    auto table = std::make_unique<OpKeyTable>();
    bool anyKey = false;
    for (;;) {
        const uint64_t at = buffer.Position();
        const uint8_t head = buffer.ReadU8();
        if (head == 0) break;
        const int32_t slot = head >> 4;
        // Slots 1..10 are the ops and 11 the target op; anything else would
        // index past the table.
        if (slot < 1 || slot > OpKeyTable::kSlots)
            KEL_THROW("key binding at offset %llu names op slot %d, outside 1..11",
                      static_cast<unsigned long long>(at), slot);
        const int32_t interval = (head & 0x0F) << 8 | buffer.ReadU8();
        const int32_t keyCode = static_cast<int8_t>(buffer.ReadU8());
        const int32_t modifiers = static_cast<int8_t>(buffer.ReadU8());
        const int32_t index = slot - 1;
        table->repeatIntervals[index] = interval == 0xFFF ? -1 : interval;
        table->keyCodes[index].push_back(keyCode);
        table->modifierMasks[index].push_back(modifiers);
        anyKey |= keyCode != 0;
    }
    if (!anyKey) return;
    table->active = 1;
    component.keyTable = std::move(table);
}

void ReadOpCursors(InterfaceComponent& component, int32_t count, ByteBuffer& buffer) {
    if (count < 1) return;
    const int32_t firstOp = buffer.ReadU8();
    const int32_t firstCursor = buffer.ReadU16();
    component.opCursors.assign(static_cast<size_t>(firstOp) + 1, -1);
    component.opCursors[firstOp] = firstCursor;
    if (count < 2) return;
    const int32_t secondOp = buffer.ReadU8();
    const int32_t secondCursor = buffer.ReadU16();
    if (static_cast<size_t>(secondOp) < component.opCursors.size()) component.opCursors[secondOp] = secondCursor;
}

void ReadParameters(InterfaceComponent& component, ByteBuffer& buffer) {
    const int32_t ints = buffer.ReadU8();
    for (int32_t i = 0; i < ints; ++i) {
        const int32_t id = static_cast<int32_t>(ReadU24(buffer));
        AnyValue value;
        value.AssignInt(static_cast<int32_t>(buffer.ReadU32()));
        component.InsertParam(id, value);
    }
    const int32_t strings = buffer.ReadU8();
    for (int32_t i = 0; i < strings; ++i) {
        const int32_t id = static_cast<int32_t>(ReadU24(buffer));
        String read;
        buffer.ReadMarkedString(read, true);
        AnyValue value;
        value.FromStringRange(read.Begin(), read.Begin() + read.Length());
        component.InsertParam(id, value);
    }
}

// Fields 5..37 of one record, after the factory made the component.
void ReadRecordBody(InterfaceComponent& c, int32_t version, ByteBuffer& buffer) {
    c.xValue = static_cast<int16_t>(buffer.ReadU16());
    c.yValue = static_cast<int16_t>(buffer.ReadU16());
    c.widthValue = buffer.ReadU16();
    c.heightValue = buffer.ReadU16();
    c.widthMode = buffer.ReadU8();
    c.heightMode = buffer.ReadU8();
    c.xMode = buffer.ReadU8();
    c.yMode = buffer.ReadU8();
    if (c.widthMode == 4 || c.heightMode == 4) {
        c.aspectWidth = buffer.ReadU16();
        c.aspectHeight = buffer.ReadU16();
    }
    c.parentIndex = buffer.ReadU16();
    const uint8_t flags = buffer.ReadU8();
    c.hidden = flags & 1;
    if (version != -1) c.opaque = (flags >> 1) & 1;
    c.DecodeTypeBlock(buffer, version);

    const uint32_t mask = ReadU24(buffer);
    ReadKeyBindings(c, buffer);
    c.menuName = ReadText(buffer);
    const uint8_t counts = buffer.ReadU8();
    const int32_t opCount = counts & 0x0F;
    const int32_t cursorCount = std::min(counts >> 4, 2);
    for (int32_t i = 0; i < opCount; ++i) c.opTexts.push_back(TrimSpacesAndTabs(ReadText(buffer)));
    ReadOpCursors(c, cursorCount, buffer);
    c.buttonText = ReadText(buffer);
    c.dragDeadZone = buffer.ReadU8();
    c.dragDeadTime = buffer.ReadU8();
    c.dragRenderMode = buffer.ReadU8();
    c.targetVerb = ReadText(buffer);
    int32_t target = -1;
    if (mask & 0x3F800) {
        const uint16_t parameter = buffer.ReadU16();
        target = parameter == 0xFFFF ? -1 : parameter;
        c.targetModeCode = buffer.ReadU16();
        c.targetModeCursor = buffer.ReadU16();
    }
    if (mask != 0 || target != -1) {
        c.eventMask = mask;
        c.targetParameter = target;
    }
    if (version != -1) {
        c.hoverCursor = buffer.ReadU16();
        ReadParameters(c, buffer);
    }

    auto table = std::make_unique<ComponentHookTable>();
    bool anyHook = false;
    for (int32_t kind : kRecordHookOrder) {
        if (kind == 39 && version == -1) continue;
        anyHook |= ReadComponentHook(kind, *table, buffer);
    }
    for (int32_t list = 0; list < 5; ++list) ReadTransmitList(buffer, table->watchLists[list]);
    if (anyHook) c.hooks = std::move(table);
}

// How deep a component may sit below its group's roots. Real interfaces
// nest a few dozen levels at most; a damaged chain of thousands would
// exhaust the stack of the layout and the walk, which recurse per level.
constexpr int32_t kMaxParentDepth = 128;

// The first component whose parent chain loops or runs deeper than
// kMaxParentDepth, with which of the two; -1 when every chain is sound.
// Each component's depth is found once, so the check is linear in the group.
int32_t FindBadParentChain(const std::vector<int32_t>& linkedParent, bool& loops) {
    constexpr int32_t kUnknown = -1, kOnPath = -2;
    std::vector<int32_t> depth(linkedParent.size(), kUnknown);
    std::vector<int32_t> path;
    for (size_t start = 0; start < linkedParent.size(); ++start) {
        path.clear();
        int32_t at = static_cast<int32_t>(start);
        // Up to a root or to a component whose depth is known.
        while (at != -1 && depth[static_cast<size_t>(at)] == kUnknown) {
            depth[static_cast<size_t>(at)] = kOnPath;
            path.push_back(at);
            at = linkedParent[static_cast<size_t>(at)];
        }
        if (at != -1 && depth[static_cast<size_t>(at)] == kOnPath) {
            loops = true;
            return static_cast<int32_t>(start);
        }
        int32_t d = at == -1 ? -1 : depth[static_cast<size_t>(at)];
        for (auto it = path.rbegin(); it != path.rend(); ++it) depth[static_cast<size_t>(*it)] = ++d;
        if (d > kMaxParentDepth) {
            loops = false;
            return static_cast<int32_t>(start);
        }
    }
    return -1;
}

}  // namespace

bool ReadComponentHook(int32_t kind, ComponentHookTable& table, ByteBuffer& buffer) {
    const int32_t count = buffer.ReadU8();
    if (count == 0) return false;
    buffer.ReadU8();  // element 0's kind byte carries nothing
    const int32_t scriptId = static_cast<int32_t>(buffer.ReadU32());
    std::vector<AnyValue> arguments(static_cast<size_t>(count - 1));
    for (int32_t i = 1; i < count; ++i) {
        const uint8_t valueKind = buffer.ReadU8();
        // Typed as the script engine reads hook arguments; an untyped value
        // would never reach the script's locals.
        if (valueKind == 0) {
            arguments[i - 1] = ScriptIntValue(static_cast<int32_t>(buffer.ReadU32()));
        } else if (valueKind == 1) {
            String read;
            buffer.ReadString(read);
            arguments[i - 1] = ScriptStringValue(read.Begin(), read.Begin() + read.Length());
        }
    }
    table.Set(kind, scriptId, arguments);
    return true;
}

void ReadTransmitList(ByteBuffer& buffer, std::vector<int32_t>& list) {
    const int32_t count = buffer.ReadU8();
    if (count == 0) return;
    list.resize(static_cast<size_t>(count));
    for (int32_t& id : list) id = static_cast<int32_t>(buffer.ReadU32());
}

void DecodeInterfaceGroup(InterfaceGroup& group, InterfaceCache* cache, int32_t interfaceId, uint8_t flag,
                          const std::vector<ByteBuffer>& files, const ComponentFactory& factory) {
    group.interfaceId = interfaceId;
    group.flag = flag;
    group.roots.clear();
    group.alternativeRoots.clear();
    group.components.assign(files.size(), ComponentEntry{});
    std::map<int32_t, std::vector<ComponentEntry>> children;

    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].Length() == 0) continue;
        ByteBuffer buffer(files[i]);
        buffer.SetPosition(0);
        ComponentRef component;
        try {
            const uint8_t versionByte = buffer.ReadU8();
            const int32_t version = versionByte == 255 ? -1 : versionByte;
            const uint8_t typeByte = buffer.ReadU8();
            std::string name;
            if (typeByte & 0x80) name = ReadText(buffer);
            const uint16_t contentType = buffer.ReadU16();
            component = factory(cache, typeByte & 0x7F, contentType);
            // A type without a class: the rest of the file means nothing here.
            if (!component) continue;
            component->interfaceId = interfaceId == -1 ? InterfaceComponent::kUnset : static_cast<uint16_t>(interfaceId);
            component->componentIndex = static_cast<uint16_t>(i);
            component->name = std::move(name);
            ReadRecordBody(*component, version, buffer);
        } catch (const KelException& e) {
            KEL_THROW("interface %d, component %zu, offset %llu of %llu: %s", interfaceId, i,
                      static_cast<unsigned long long>(buffer.Position()),
                      static_cast<unsigned long long>(buffer.Length()), e.Message());
        }
        ComponentEntry entry{component->hidden, component};
        if (component->parentIndex == InterfaceComponent::kUnset)
            group.roots.push_back(entry);
        else
            children[component->parentIndex].push_back(entry);
        group.components[i] = std::move(entry);
    }

    // Only links to a container of this group are made; the others stay
    // reachable through the component table alone.
    std::vector<int32_t> linkedParent(group.components.size(), -1);
    for (auto& [parent, list] : children) {
        if (parent < 0 || static_cast<size_t>(parent) >= group.components.size()) continue;
        auto* holder = dynamic_cast<ScrollableComponent*>(group.components[parent].component.get());
        if (!holder || holder->type != 0) continue;
        for (ComponentEntry& child : list) {
            linkedParent[child.component->componentIndex] = parent;
            holder->staticChildren.push_back(std::move(child));
        }
    }
    bool loops = false;
    if (const int32_t bad = FindBadParentChain(linkedParent, loops); bad != -1) {
        // A loop holds its members alive through each other's lists: break
        // every link before the group is dropped.
        for (ComponentEntry& entry : group.components) {
            if (auto* holder = dynamic_cast<ScrollableComponent*>(entry.component.get()))
                holder->staticChildren.clear();
        }
        if (loops) KEL_THROW("interface %d, component %d: its parent chain loops back to itself", interfaceId, bad);
        KEL_THROW("interface %d, component %d: its parent chain is more than %d deep", interfaceId, bad,
                  kMaxParentDepth);
    }
}

}  // namespace kel

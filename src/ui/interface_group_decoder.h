// DecodeInterfaceGroup: turns the files of one interface group into its
// components and links them into a tree. Every read is checked against the
// file; a damaged record (cut short, a key binding outside the op slots, a
// parent chain that loops) throws KelException naming the group, the file
// and the offset, and the caller drops the whole group.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/byte_buffer.h"
#include "ui/component_factory.h"
#include "ui/interface_group.h"

namespace kel {

class ComponentHookTable;

// Fills `group` from `files`; throws KelException on a damaged record.
void DecodeInterfaceGroup(InterfaceGroup& group, InterfaceCache* cache, int32_t interfaceId, uint8_t flag,
                          const std::vector<ByteBuffer>& files, const ComponentFactory& factory);

// One hook field of kind `kind`; true when a hook was present and stored.
bool ReadComponentHook(int32_t kind, ComponentHookTable& table, ByteBuffer& buffer);

// A watch list: a u8 count, then that many s32 ids.
void ReadTransmitList(ByteBuffer& buffer, std::vector<int32_t>& list);

// The hook kinds of a record, in file order; kind 39 only when the version
// is not -1.
inline constexpr int32_t kRecordHookOrder[] = {36, 4, 6, 16, 15, 18, 19, 20, 37, 38, 39,
                                               5,  0, 1, 2,  3,  7,  8,  9,  21, 22};

}  // namespace kel

// The build record's copy operations.
#include "defs/types/models/model_build_params.h"

#include <cstring>

namespace kel {

// An equal count keeps the existing arrays and overwrites them in place; the self check comes
// first, so no element is ever copied onto itself.
void U16ArrayList::Assign(const U16ArrayList& other) {
    if (this == &other) return;
    if (items.size() != other.items.size()) {
        // The old arrays leave through `fresh` and are released at the end of this block, so the
        // loop below fills only empty ones.
        std::vector<U16Array> fresh(other.items.size());
        items.swap(fresh);
    }
    for (size_t i = 0; i < items.size(); ++i) items[i].Assign(other.items[i]);
}

void U16ArrayListList::Assign(const U16ArrayListList& other) {
    if (this == &other) return;
    if (items.size() != other.items.size()) {
        std::vector<U16ArrayList> fresh(other.items.size());
        items.swap(fresh);
    }
    // Each slot compares its own count again, so a slot whose number of palettes is unchanged
    // keeps its list even when the outer list was replaced.
    for (size_t i = 0; i < items.size(); ++i) items[i].Assign(other.items[i]);
}

void ModelBuildParams::SetRecolours(const U16Array& find, const U16Array& replace) {
    recolourOverride = 1;
    recolourFind.Assign(find);
    // `replace` may be `recolourFind` itself: it is read after the copy above.
    recolourReplace.Assign(replace);
}

void ModelBuildParams::AssignLists2(const ByteArray& indices, const U16ArrayList& find,
                                    const U16ArrayListList& palettes) {
    kitColourIndices.Assign(indices);
    kitColourFind.Assign(find);
    kitColourPalettes.Assign(palettes);
}

void ModelBuildParams::AssignLists(const ByteArray& indices, const U16ArrayList& find,
                                   const U16ArrayListList& palettes) {
    kitTextureIndices.Assign(indices);
    kitTextureFind.Assign(find);
    kitTexturePalettes.Assign(palettes);
}

// `from` must not view `to`'s own elements, because `to` is emptied before they are read. An empty
// source leaves `to` empty and skips the memcpy.
void AssignU16(U16Array& to, std::span<const uint16_t> from) {
    to.Resize(0);
    if (from.empty()) return;
    to.Resize(from.size());
    std::memcpy(to.Data(), from.data(), from.size() * sizeof(uint16_t));
}

void AssignBytes(ByteArray& to, std::span<const uint8_t> from) {
    to.Resize(0);
    if (from.empty()) return;
    to.Resize(from.size());
    std::memcpy(to.Data(), from.data(), from.size());
}

}  // namespace kel

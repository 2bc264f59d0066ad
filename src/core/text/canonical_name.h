// Canonical player names: the form in which friends, ignore lists, chat and
// script commands compare display names. Outer separators go, inner ones
// become "_", accented Latin letters lose their accents and A-Z is lowered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/string.h"

namespace kel {

class CanonicalName {
public:
    // Code points allowed in mode 2 and in every other mode.
    static constexpr size_t kLongLimit = 20;
    static constexpr size_t kShortLimit = 12;

    // The canonical form of a UTF-8 display name; empty when the name is
    // empty, only separators, or longer than the mode allows (20 code points
    // for mode 2, 12 otherwise). Never fails.
    static PooledString FromText(const char* text, size_t length, int32_t mode);
    static PooledString FromText(const StringBase& text, int32_t mode) {
        return FromText(text.Begin(), text.Length(), mode);
    }
};

// True when the two names stand for the same player: their canonical forms
// are equal, two empty forms included. Names starting with "#" compare as raw
// texts.
bool NamesEqual(const char* a, size_t aLength, const char* b, size_t bLength, int32_t mode);
inline bool NamesEqual(const StringBase& a, const StringBase& b, int32_t mode) {
    return NamesEqual(a.Begin(), a.Length(), b.Begin(), b.Length(), mode);
}

}  // namespace kel

// Decoding and applying player appearance blocks.
#include "world/actors/update/player_appearance.h"

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "core/text/text_conversion.h"
#include "platform/text_utils.h"

namespace kel {

namespace {

// Decodes a player's appearance bytes into a PlayerAppearance and later copies the result onto the
// player entity. Decode reads through BlockBytes, which throws when a field would pass the end,
// and consults the kit config and item lookups because they decide which bytes are present.
// ApplyTo reads only the decoded members, so Decode has to come first. Head icons arrive in a
// block of their own and go straight to the player.
constexpr int32_t kKitBase = 256;
constexpr int32_t kItemBase = 2048;

// Reads bounded by the block's own bytes.
class BlockBytes {
public:
    // Only a reference is kept, so the vector must outlive the reader and must not be changed
    // while it is in use.
    explicit BlockBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t U8() {
        Need(1);
        return bytes_[pos_++];
    }
    uint16_t U16() {
        Need(2);
        const uint16_t v = static_cast<uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint8_t Peek() {
        Need(1);
        return bytes_[pos_];
    }
    // Values up to 127 take one byte, larger ones two with the top bit as marker: 0x80 0xC8 is
    // 200. Peeking first leaves the position alone until the width is known.
    int32_t Smart() { return Peek() < 0x80 ? U8() : U16() - 0x8000; }
    int32_t BigSmart() {
        if (Peek() & 0x80) {
            // The four-byte form drops its marker bit: 80 01 00 00 gives 65536. In the two-byte
            // form 0x7FFF stands for -1, so an id of 32767 needs four bytes.
            const uint32_t hi = U16(), lo = U16();
            return static_cast<int32_t>((hi << 16 | lo) & 0x7FFFFFFF);
        }
        const uint16_t v = U16();
        return v == 0x7FFF ? -1 : v;
    }
    // Reads up to a zero byte and converts Windows-1252 to UTF-8: byte 0x80, the euro sign U+20AC,
    // becomes E2 82 AC. Three bytes are enough for that code page. Bytes that map to no character
    // are dropped, and a missing terminator ends in the exception from U8.
    std::string String() {
        std::string out;
        for (;;) {
            const uint8_t b = U8();
            if (b == 0) return out;
            const uint32_t cp = Cp1252ToCodePoint(b);
            if (cp == 0) continue;
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }

private:
    void Need(size_t n) {
        // pos_ never passes the size, because it only advances after this check, so the unsigned
        // subtraction cannot wrap.
        if (bytes_.size() - pos_ < n)
            throw KelException(__FILE__, __LINE__, "%s",
                               "player appearance: field past the end of the block");
    }
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

// Starts from the item's own models and colours and overwrites just what the block names, so
// untouched parts keep the item's look. A null item uses a default look, which still lets the
// bytes be read past.
void ReadCustomisation(BlockBytes& b, const ItemLookView* item, AppearanceKit::Customisation& c,
                       int32_t& refusedOverrides) {
    static const ItemLookView kNoItem;
    const ItemLookView& look = item ? *item : kNoItem;
    std::copy(&look.bodyModels[0][0], &look.bodyModels[0][0] + 6, &c.bodyModels[0][0]);
    std::copy(&look.headModels[0][0], &look.headModels[0][0] + 4, &c.headModels[0][0]);
    c.recolourTo = look.recolourTo;
    c.retextureTo = look.retextureTo;
    const uint8_t flags = b.U8();
    if (flags & 1) {
        c.bodyModels[0][0] = b.BigSmart();
        c.bodyModels[1][0] = b.BigSmart();
        // The block does not mark whether the second and third models are present. They follow
        // only where the item has such a model in either row, so the item's definition steers the
        // parsing.
        for (int m = 1; m < 3; ++m)
            if (look.bodyModels[0][m] != -1 || look.bodyModels[1][m] != -1) {
                c.bodyModels[0][m] = b.BigSmart();
                c.bodyModels[1][m] = b.BigSmart();
            }
    }
    if (flags & 2) {
        c.headModels[0][0] = b.BigSmart();
        c.headModels[1][0] = b.BigSmart();
        if (look.headModels[0][1] != -1 || look.headModels[1][1] != -1) {
            c.headModels[0][1] = b.BigSmart();
            c.headModels[1][1] = b.BigSmart();
        }
    }
    if (flags & 4) {
        // Four list positions packed in nibbles, lowest first, with 15 for unused. 0xFF20 names
        // positions 0 and 2, so two colour words follow. Each word is read before its position is
        // checked, which keeps the reader in step even when the override is refused.
        const uint16_t r = b.U16();
        for (int i = 0; i < 4; ++i) {
            const uint32_t index = (r >> (4 * i)) & 0xF;
            if (index == 15) continue;
            const uint16_t v = b.U16();
            // An index past the item's own list has nothing to replace.
            if (index < c.recolourTo.size())
                c.recolourTo[index] = v;
            else
                ++refusedOverrides;
        }
    }
    if (flags & 8) {
        const uint8_t t = b.U8();
        for (int i = 0; i < 2; ++i) {
            const uint32_t index = (t >> (4 * i)) & 0xF;
            if (index == 15) continue;
            const uint16_t v = b.U16();
            if (index < c.retextureTo.size())
                c.retextureTo[index] = v;
            else
                ++refusedOverrides;
        }
    }
}

}  // namespace

PlayerAppearance::PlayerAppearance(std::vector<uint8_t> block, bool deferred, uint32_t cycle)
    : bytes(std::move(block)) {
    ticket.stage = 3;
    // A cycle of 0 registers nothing, even for a deferred block. The bytes are only stored here;
    // decoding is a separate call.
    if (deferred && cycle != 0) ticket.Register(cycle);
}

PlayerAppearance::~PlayerAppearance() {
    ReleaseCycleTicket(&ticket);
}

// Members are filled as the bytes are read, so an exception can leave some of them set. The kit is
// built aside and stored only once its last field is read, and decoded is set at the very end.
void PlayerAppearance::Decode(const ActorServices* services) {
    BlockBytes b(bytes);
    flags = b.U8();
    if (flags & 0x40) titleId = b.Smart();
    displayMode = static_cast<int8_t>(b.U8());

    auto k = std::make_shared<AppearanceKit>();
    k->bodyType = flags & 1;
    const PlayerKitConfig* config = services ? services->kitConfig : nullptr;
    // A missing config gives zero slots, so the loops below never run and never dereference it.
    const size_t slots = config ? config->slotKinds.size() : 0;
    k->slotIds.assign(slots, {});
    k->customisations.assign(slots, nullptr);
    std::vector<int32_t> items(slots, -1);
    bool npcForm = false;
    for (size_t i = 0; i < slots && !npcForm; ++i) {
        if (config->slotKinds[i] == 1) continue;
        const uint8_t b0 = b.U8();
        // An empty slot is one zero byte, not two. A non-zero first byte also means w is at least
        // 256, so the kit id below cannot be negative: 300 is kit 44, and 2100 is item 52.
        if (b0 == 0) continue;
        const int32_t w = b0 << 8 | b.U8();
        // Only the first slot can announce an NPC form. The remaining slots and the customisation
        // mask are then absent from the block, hence the early exit and the test after the loop.
        if (i == 0 && w == 0xFFFF) {
            k->npcFormId = b.BigSmart();
            k->teamId = b.U8();
            npcForm = true;
            break;
        }
        if (w < kItemBase) {
            k->slotIds[i].kitId = w - kKitBase;
        } else {
            k->slotIds[i].itemId = w - kItemBase;
            items[i] = w - kItemBase;
            const ItemLookView* item =
                services && services->itemLook ? services->itemLook(items[i]) : nullptr;
            // Where several worn items have a team, the last slot's wins.
            if (item && item->team) k->teamId = item->team;
        }
    }
    if (!npcForm) {
        const uint16_t mask = b.U16();
        int32_t n = 0;
        for (size_t i = 0; i < slots; ++i) {
            // Mask bits count only slots of kind 0. With kinds 0, 1, 0 the third slot is bit 1,
            // not bit 2, so skipped slots must not advance n.
            if (config->slotKinds[i] != 0) continue;
            const int32_t number = n++;
            if (number >= 16 || !(mask & (1u << number))) continue;
            const ItemLookView* item =
                items[i] >= 0 && services && services->itemLook ? services->itemLook(items[i]) : nullptr;
            auto c = std::make_shared<AppearanceKit::Customisation>();
            int32_t refused = 0;
            ReadCustomisation(b, item, *c, refused);
            // A slot that wears no known item has nothing to customise: its
            // bytes are read past and dropped.
            if (!item) {
                ++refusedCustomisations;
                continue;
            }
            // Counted for known items only; overrides of a dropped customisation do not show up
            // here.
            refusedOverrides += refused;
            k->customisations[i] = std::move(c);
        }
    }
    // Ten bytes are consumed whatever the palettes hold. A colour outside its palette becomes 0:
    // with length 12, 11 stays and 12 turns into 0, as does any value without a known length.
    auto colours = [&](std::array<uint8_t, 10>& out, const std::vector<int32_t>* lengths) {
        for (size_t j = 0; j < 10; ++j) {
            const uint8_t v = b.U8();
            const int32_t length = lengths && j < lengths->size() ? (*lengths)[j] : 0;
            out[j] = v < length ? v : 0;
        }
    };
    colours(k->coloursA, config ? &config->paletteLengthsA : nullptr);
    colours(k->coloursB, config ? &config->paletteLengthsB : nullptr);
    k->animationSetId = static_cast<int16_t>(b.U16());
    kit = std::move(k);

    name = b.String();
    level = b.U8();
    // This flag swaps the layout: one word for the skill level, or else two bytes for the boosted
    // level and the range. 0xFFFF and 255 stand for -1 in their fields.
    if (flags & 4) {
        const uint16_t v = b.U16();
        skillLevel = v == 0xFFFF ? -1 : v;
        levelWithBonus = level;
        levelRange = -1;
    } else {
        skillLevel = 0;
        levelWithBonus = b.U8();
        const uint8_t range = b.U8();
        levelRange = range == 255 ? -1 : range;
    }
    ambientSoundRange = static_cast<int8_t>(b.U8());
    // A range of 0 means the ids and volume are not in the block, so they are reset instead of
    // read.
    if (ambientSoundRange != 0) {
        for (int32_t& id : ambientSounds) id = static_cast<int16_t>(b.U16());
        ambientSoundVolume = b.U8();
    } else {
        ambientSounds = {-1, -1, -1, -1};
        ambientSoundVolume = -1;
    }
    // Reached only when every field was read; a block cut short leaves the ticket unmarked.
    decoded = true;
    ticket.MarkDone();
}

void PlayerAppearance::ApplyTo(PlayerEntity& p, const ActorServices* services) const {
    if (titleId == -1) {
        p.titleText.clear();
        p.titleNamePos = 0;
    } else {
        p.titleText =
            services && services->titleText ? services->titleText(flags & 1, titleId) : std::string();
        const int64_t marker = FindText(p.titleText, "<name>", 0, 6);
        // A title without the marker is recorded as npos, which differs from position 0, where the
        // name would come first.
        p.titleNamePos = marker < 0 ? std::string::npos : static_cast<size_t>(marker);
    }
    const bool local = p.index >= 0 && services != nullptr && services->localPlayerIndex &&
                       services->localPlayerIndex() == p.index;
    if (local && services->localPlayerNamed) services->localPlayerNamed(name);
    const bool plain = services != nullptr && services->plainDisplayModes && services->plainDisplayModes();
    p.displayMode = plain ? 0 : displayMode;
    p.ApplyAppearanceUpdate(kit);
    // Bits 3 to 5 hold the size less one: flags of 0x10 give 3, and the result stays between 1 and
    // 8.
    p.SetSize(((flags >> 3) & 7) + 1);
    p.displayName = name;
    p.playerName = name;
    p.RefreshFriendFlag();
    p.combatLevel = level;
    p.skillLevel = skillLevel;
    p.combatLevelWithBonus = levelWithBonus;
    p.levelRange = levelRange;
    // The old sounds go before the new ones are chosen.
    if (p.ambientSoundOn) p.StopAmbientSounds();
    p.ambientSounds = ambientSounds;
    p.ambientSoundRange = ambientSoundRange;
    p.ambientSoundVolume = ambientSoundVolume;
    // Recomputed from the new ids: a single id other than -1 turns the sound on, and four of -1
    // leave it off.
    p.ambientSoundOn = false;
    for (int32_t id : ambientSounds)
        if (id != -1) p.ambientSoundOn = true;
}

void DecodeHeadIconBlock(PlayerEntity& player, const std::vector<uint8_t>& bytes) {
    BlockBytes b(bytes);
    const uint8_t flags = b.U8();
    // Filled completely before the player is touched, so a block that ends early throws and leaves
    // the old icons in place.
    std::array<int32_t, 8> sprites, frames;
    for (int i = 0; i < 8; ++i) {
        if (flags & (1 << i)) {
            // The frame byte comes before the sprite id here, and a clear bit has no bytes at all.
            frames[static_cast<size_t>(i)] = b.U8();
            const uint16_t id = b.U16();
            sprites[static_cast<size_t>(i)] = id == 0xFFFF ? -1 : id;
        } else {
            frames[static_cast<size_t>(i)] = sprites[static_cast<size_t>(i)] = -1;
        }
    }
    player.headIconSprites = sprites;
    player.headIconFrames = frames;
}

}  // namespace kel

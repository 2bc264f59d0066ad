// Every text the client itself shows, against the glyphs of the default
// font that draws it, in the program as it starts against the project's own
// update server: the texts of the login screen's, the loading screen's and
// the game screen's components (each in its own font), the console's lines
// after "help" and its welcome in every language (the console's font), and
// the client's localised messages in every language it carries (in every
// default font, as the menu, the loading screens and the chat box each draw
// some of them). A character a font has no glyph for draws as its box.
#include <SDL.h>
#include <gtest/gtest.h>
#include "gamedata/game_data_source.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/key_events.h"
#include "app/windowed_loopback_fixture.h"
#include "console/client_console.h"
#include "console/console.h"
#include "gamedata/bitmap_fonts.h"
#include "platform/input_event_dispatch.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "core/text/localised_text.h"
#include "ui/text/text_markup.h"
#include "ui/text_component.h"

namespace kel {
namespace {

// The console draws with the interface's plain font.
constexpr int32_t kConsoleFont = 0;

// The code points of a UTF-8 text; a broken sequence gives U+FFFD.
std::vector<uint32_t> CodePointsOf(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        const size_t n = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
        if (n == 0 || i + n > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

class ClientTextsGlyphsApp : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        test::WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        for (const gamedata::ListedBitmapFont& f :
             gamedata::ReadBitmapFontList(kel::gamedata::kDefaultDataDir)) {
            std::set<int32_t>& glyphs = glyphs_[static_cast<int32_t>(f.id)];
            for (const auto& [code, glyph] : f.source.glyphs) glyphs.insert(code);
        }
        ASSERT_EQ(glyphs_.size(), 3u) << "the default data's three fonts";
    }
    void Key(uint32_t type, SDL_Keycode key, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
        test::SendKey(*app, type, key, scancode);
    }
    void Text(const std::string& text) { test::TypeText(*app, text); }
    // The text's characters without a glyph in the font, as "U+00B2 (glyph 178)".
    std::string Missing(const std::string& text, int32_t fontId) {
        const auto font = glyphs_.find(fontId);
        if (font == glyphs_.end()) return "no default font " + std::to_string(fontId);
        std::string out;
        for (uint32_t c : CodePointsOf(text)) {
            const int32_t g = GlyphOfCodePoint(c);
            // Line breaks and tabs are laid out, not drawn.
            if (c == '\n' || c == '\t' || c == '\b' || font->second.count(g)) continue;
            char name[32];
            std::snprintf(name, sizeof name, "U+%04X (glyph %d)", static_cast<unsigned>(c),
                          static_cast<int>(g));
            out += (out.empty() ? "" : ", ") + std::string(name);
        }
        return out;
    }
    void Check(const std::string& where, const std::string& text, int32_t fontId) {
        ++checked_;
        const std::string missing = Missing(text, fontId);
        EXPECT_EQ(missing, "") << where << " in font " << fontId << ": \"" << text << "\"";
    }

    std::map<int32_t, std::set<int32_t>> glyphs_;
    int checked_ = 0;
};

TEST_F(ClientTextsGlyphsApp, EveryTextTheClientShowsHasTheGlyphsOfItsFont) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));

    // The interfaces of the default data: the login screen and its form,
    // the loading screen and the game screen.
    InterfaceCache& cache = *app->interfaces.interfaceManager->cache;
    for (int32_t id : {10, 11, 12, 13}) {
        InterfaceGroupRef group;
        ASSERT_TRUE(RunUntil([&] {
            LoadStatus status = LoadStatus::kNotYet;
            group = cache.GetGroup(status, id, 0);
            return status == LoadStatus::kReady && group;
        })) << "interface "
            << id;
        int texts = 0;
        for (const ComponentEntry& entry : group->components) {
            const auto* text = dynamic_cast<const TextComponent*>(entry.component.get());
            if (!text || text->text.empty()) continue;
            ++texts;
            Check("interface " + std::to_string(id), text->text, text->fontId);
        }
        EXPECT_GT(texts, 0) << "interface " << id << " shows texts";
    }

    // The console: its welcome in each language and what "help" prints.
    for (int32_t language = 0; language < LocalisedText::kLanguages; ++language)
        Check("the console's welcome, language " + std::to_string(language), ConsoleWelcomeText(language),
              kConsoleFont);
    Key(SDL_KEYDOWN, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE);
    Text("`");
    Key(SDL_KEYUP, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE);
    ClientConsole& console = *app->console.console;
    ASSERT_TRUE(console.open);
    Text("help");
    Key(SDL_KEYDOWN, SDLK_RETURN);
    Key(SDL_KEYUP, SDLK_RETURN);
    for (int i = 0; i < 3; ++i) StepFrame();
    ASSERT_GE(console.lines.size(), 7u) << "help lists the commands";
    for (const auto& line : console.lines) Check("a console line", line.text, kConsoleFont);

    // The localised messages, each in every language and every default font.
    for (int32_t id = 0; id < LocalisedText::kCount; ++id)
        for (int32_t language = 0; language < LocalisedText::kLanguages; ++language)
            for (const auto& [fontId, glyphs] : glyphs_)
                Check("localised text " + std::to_string(id) + ", language " + std::to_string(language),
                      LocalisedText::Get(static_cast<LocalisedText::Id>(id), language), fontId);
    EXPECT_GT(checked_, 900);
}

}  // namespace
}  // namespace kel

// A debug menu page's teardown: the pointer's handles go first, then the list
// from its first entry, and an entry dies where its last holder lets go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/debug_menu_page.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

std::vector<std::string>& Gone() {
    static std::vector<std::string> gone;
    return gone;
}

class NamedItem final : public DebugMenuItem {
public:
    explicit NamedItem(std::string name) : name_(std::move(name)) {}
    ~NamedItem() override { Gone().push_back(name_); }

private:
    std::string name_;
};

SharedRef<DebugMenuItem> Item(const char* name) {
    return SharedRef<DebugMenuItem>(MakeShared<NamedItem>(name));
}

TEST(DebugMenuPageTest, ThePagesOwnHandlesGoFirstThenItsEntriesInOrder) {
    Gone().clear();
    auto page = std::make_unique<DebugMenuPage>();
    page->firstEntry = Item("first");
    page->entries.push_back(Item("Display FPS Counter"));
    page->entries.push_back(Item("FPS Sample Count"));
    // Under the pointer and in the list: it survives the first step.
    page->pointerEntry = page->entries.back();
    page.reset();
    EXPECT_EQ(Gone(), (std::vector<std::string>{"first", "Display FPS Counter", "FPS Sample Count"}));
}

TEST(DebugMenuPageTest, AnEntryHeldElsewhereOutlivesThePageAndAnEmptyPageGoesQuietly) {
    Gone().clear();
    SharedRef<DebugMenuItem> kept = Item("kept");
    {
        DebugMenuPage page;
        page.entries.push_back(kept);
        page.entries.push_back(Item("only the page's"));
    }
    EXPECT_EQ(Gone(), std::vector<std::string>{"only the page's"});
    EXPECT_EQ(kept.UseCount(), 1);
    { DebugMenuPage empty; }
    EXPECT_EQ(Gone().size(), 1u);
}

}  // namespace
}  // namespace kel

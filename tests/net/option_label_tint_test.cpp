// A debug option's caption follows its enabled state, and a caption that is
// gone is left alone.
#include "net/option_label_tint.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel {
namespace {

TEST(OptionLabelTint, TheCaptionFollowsTheOptionsState) {
    auto caption = std::make_shared<OptionLabel>();
    caption->colour = 0x12345678u;
    OptionWidget option(caption);
    struct Step {
        bool enabled;
        uint32_t colour;
    } steps[] = {{false, 0xc0c0c0ffu}, {true, 0xffffffffu}, {false, 0xc0c0c0ffu}};
    for (const Step& s : steps) {
        option.SetEnabled(s.enabled);
        EXPECT_EQ(caption->colour, s.colour) << s.enabled;
    }
    caption->colour = 0;
    option.Refresh();
    EXPECT_EQ(caption->colour, 0xc0c0c0ffu) << "a refresh tints to the state held";
}

TEST(OptionLabelTint, AGoneCaptionChangesNothing) {
    OptionWidget option(std::weak_ptr<OptionLabel>{});
    option.SetEnabled(false);
    EXPECT_FALSE(option.enabled);
    auto caption = std::make_shared<OptionLabel>();
    OptionWidget dropped(caption);
    caption.reset();
    dropped.SetLabelEnabled(false);  // must not touch freed memory (ASan)
    dropped.Refresh();
    EXPECT_TRUE(dropped.label.expired());
}

}  // namespace
}  // namespace kel

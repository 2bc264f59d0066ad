#include "net/option_label_tint.h"

namespace kel {

void OptionWidget::SetLabelEnabled(bool on) {
    // lock() answers empty once the label's last owner let it go.
    if (std::shared_ptr<OptionLabel> caption = label.lock())
        caption->colour = on ? kEnabledColour : kDisabledColour;
}

void OptionWidget::SetEnabled(bool on) {
    enabled = on;
    SetLabelEnabled(on);
}

}  // namespace kel

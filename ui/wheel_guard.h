#pragma once
// On a page that scrolls, the mouse wheel turning over a number box would
// change the number instead of moving the page, silently. A number box takes
// the wheel only once it has the focus (a click, Tab); until then the page
// scrolls.

class QWidget;

namespace vartelo {

// Every spin box inside root, now; boxes added later are not covered.
void leaveWheelToPageUnlessFocused(QWidget* root);

}  // namespace vartelo

#pragma once

class QWidget;

namespace vondrel {

// Makes a monitor view one picture to screen readers: the role of an image (not an anonymous
// filler), its accessible name and description those the view sets (the phone, and whether it
// is live), with no unnamed canvas inside it to stumble over.
void exposeAsScreenView(QWidget* view);

}  // namespace vondrel

// The white background style of our dialogs and views: while it is on, a window's own background and the
// background behind its static texts (labels, group boxes, check and radio texts) are white (0xFFFFFF); buttons,
// edit fields, lists and everything else keep the style's colours. While it is off the window keeps the style's
// colours entirely. The control panel's flag is `whiteBackgroundStyle`; each window calls this once it has made
// its controls. Window thread only.
#pragma once

class QWidget;

namespace ui {

// Applies or removes the style on `window` and the controls it holds now.
void applyWhiteBackground(QWidget* window, bool on);

}  // namespace ui

// What our windows need of the X desktop that Qt does not give them: the rectangles of the desktop's panels (the
// dock windows a task bar or a tray is made of), since a panel that reserves no room on the screen stays inside
// the area Qt calls available, and a window title that stays empty on the desktop, where Qt would put the
// program's name instead. Both work on the xcb platform only; elsewhere there are no panels and titles are left to
// the platform. Window thread only.
#pragma once

#include <vector>

#include "ui/window_geometry.h"

class QWidget;

namespace ui {

// The rectangles, in Qt's screen coordinates, of the dock windows mapped on the desktop; empty off X or when there
// is none.
std::vector<StoredRect> desktopPanels();

// Each time `window` is shown while its title is empty, its title on the desktop is made empty too.
void keepWindowTitleEmpty(QWidget* window);

}  // namespace ui

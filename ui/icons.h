// The artwork of our windows, drawn by code (no image files to lose): the control panel's icon and its alert
// form for the tray, the icons of the control-panel tree's kinds, and the icons of the configuration tool and the
// notification dialog. Each icon holds 16, 22, 32, 48 and 64 pixel renderings. Window thread (or any thread with
// a QGuiApplication, for QPixmap) only.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace ui {

enum class IconKind {
  Application,    // the control panel: a pulse over a gauge
  Alert,          // the application icon with a red alert badge (the tray while new alerts wait)
  ControlPanel,   // tree: the control panel root
  Messages,       // tree: the alert messages root
  Log,            // tree: logs root and logs
  Analyzer,       // tree: analyzers root and analyzers
  Collecting,     // tree: system statistics collecting
  Analysis,       // tree: system statistics analysis
  Notification,   // tree: user notification
  Configuration,  // the collector configuration tool
};

QIcon icon(IconKind kind);
// One rendering of `kind`, `size` pixels square.
QPixmap iconPixmap(IconKind kind, int size);

}  // namespace ui

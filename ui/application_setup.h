// The set-up every Qt program of ours does right after it makes its application object: numbers in the "C"
// locale (Qt switches LC_ALL to the user's when it makes the object, and the statistics tables, state files and
// parameter texts we write are read by other processes), the Fusion style, the program's name and icon, and
// whether closing the last window ends the program. Window thread only, once per process.
#pragma once

#include <QIcon>
#include <QString>

class QApplication;

namespace ui {

struct ApplicationSetup {
  // The program's name ("Tevrana", "vantelo" ...). It is not made the display name: the desktop would add that to
  // every window's title, and each window's title is its caption as it stands.
  QString name;
  QIcon icon;                          // the window icon every window inherits; null keeps Qt's
  bool quitOnLastWindowClosed = true;  // false where a hidden or modeless window must not end the program
};

void setUpApplication(QApplication& app, const ApplicationSetup& setup);

// True when the platform plugin shows no real windows (offscreen, minimal): there is no tray and no desktop.
bool headlessPlatform();

}  // namespace ui

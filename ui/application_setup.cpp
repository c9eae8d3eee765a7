#include "ui/application_setup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleFactory>
#include <clocale>

namespace ui {

void setUpApplication(QApplication& app, const ApplicationSetup& setup) {
  std::setlocale(LC_NUMERIC, "C");
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  if (!setup.name.isEmpty()) QCoreApplication::setApplicationName(setup.name);
  if (!setup.icon.isNull()) QApplication::setWindowIcon(setup.icon);
  app.setQuitOnLastWindowClosed(setup.quitOnLastWindowClosed);
}

bool headlessPlatform() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

}  // namespace ui

#include "ui/white_background.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace ui {

void applyWhiteBackground(QWidget* window, bool on) {
  // Static controls paint their background with the Window role, which children inherit from the window's
  // palette; buttons (Button) and edit fields and lists (Base) use other roles, so they keep the style's colours.
  QPalette palette = window->palette();
  const QColor background = on ? QColor(Qt::white) : QApplication::palette(window).color(QPalette::Window);
  palette.setColor(QPalette::Window, background);
  window->setPalette(palette);
  window->setAutoFillBackground(on);
}

}  // namespace ui

// What the tests of the tooltip look share: the tip the program shows for a widget, and whether an image of it
// has the look. Header-only; used from a test's window thread.
#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>

namespace tooltip_testing {

// The tip shown now, or nullptr.
inline QWidget* shownTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
  }
  return nullptr;
}

// Asks `widget` for its tip at `pos` (its own coordinates), as hovering there does, and returns what shows.
inline QImage tipOf(QWidget* widget, QPoint pos) {
  QToolTip::hideText();
  QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
  QApplication::sendEvent(widget, &help);
  QApplication::processEvents();
  QWidget* tip = shownTip();
  return tip != nullptr ? tip->grab().toImage() : QImage();
}

inline bool near(const QColor& color, int red, int green, int blue, int by) {
  return std::abs(color.red() - red) <= by && std::abs(color.green() - green) <= by &&
         std::abs(color.blue() - blue) <= by;
}

// Whether `tip` has the look: the border 0xD0C0C0 (red 192, green 192, blue 208) all round, white at the top,
// 0xFFF7F0 (red 240, green 247, blue 255) half way down and darkening towards 0xD0C0C0 at the bottom. Sampled at
// the left edge inside the border, where no text is.
inline bool hasTheLook(const QImage& tip) {
  if (tip.width() < 8 || tip.height() < 8) return false;
  const int w = tip.width(), h = tip.height();
  for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
    if (!near(tip.pixelColor(corner), 192, 192, 208, 0)) return false;
  }
  const QColor top = tip.pixelColor(1, 1), middle = tip.pixelColor(1, h / 2), bottom = tip.pixelColor(1, h - 2);
  return near(top, 255, 255, 255, 16) && near(middle, 240, 247, 255, 8) && bottom.red() < middle.red() &&
         bottom.blue() > bottom.red() && near(bottom, 192, 192, 208, 24);
}

}  // namespace tooltip_testing

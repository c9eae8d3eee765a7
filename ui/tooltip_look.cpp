#include "ui/tooltip_look.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "ui/colors.h"

namespace ui {
namespace {

// The style in force, with tips drawn in the look.
class TooltipLookStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelTipLabel && option != nullptr && painter != nullptr) {
      paintTooltipPanel(*painter, option->rect);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

void paintTooltipPanel(QPainter& painter, const QRect& rect) {
  painter.save();
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0.0, colorFromColorRef(kTooltipBackgroundColors[0]));
  gradient.setColorAt(0.5, colorFromColorRef(kTooltipBackgroundColors[1]));
  gradient.setColorAt(1.0, colorFromColorRef(kTooltipBackgroundColors[2]));
  painter.fillRect(rect, gradient);
  painter.setPen(QPen(colorFromColorRef(kTooltipBorderColor), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

void useTooltipLook(QWidget* window) {
  if (window == nullptr || qApp == nullptr) return;
  if (dynamic_cast<TooltipLookStyle*>(QApplication::style()) != nullptr) return;
  // A fresh instance of the style in force, which the proxy owns (the application deletes the one it replaces).
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  QApplication::setStyle(new TooltipLookStyle(base));
}

}  // namespace ui

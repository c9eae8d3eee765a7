/*
 * Draws a button as a caption bar: a horizontal gradient with bold text at the left and, after a
 * tab in the caption, normal text at the right. The gradient and the splitting are free functions
 * without any painting, and paintEvent() puts their results on screen.
 */
#include "Tevrana/app/caption_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "ui/colors.h"

std::vector<std::uint32_t> gradientColumns(std::uint32_t startColor, std::uint32_t endColor, int width) {
  std::vector<std::uint32_t> columns;
  if (width <= 0) return columns;
  double channel[3];
  double step[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 8 * c;
    const double from = static_cast<double>((startColor >> shift) & 0xFF);
    const double to = static_cast<double>((endColor >> shift) & 0xFF);
    channel[c] = from;
    // Divided by the width, not by width - 1, so the last column stops one step short of the end
    // colour. From 0 to 10 over 4 columns the step is 2.5 and the cast below cuts the values to 0,
    // 2, 5 and 7.
    step[c] = (to - from) / width;
  }
  columns.reserve(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    std::uint32_t color = 0;
    for (int c = 0; c < 3; ++c) {
      color |= (static_cast<std::uint32_t>(static_cast<int>(channel[c])) & 0xFF) << (8 * c);
      channel[c] += step[c];
    }
    columns.push_back(color);
  }
  return columns;
}

CaptionParts splitCaption(const std::string& text) {
  const auto tab = text.find('\t');
  // A leading tab does not split, so the left part is empty only when the whole caption is.
  // Otherwise the first tab decides: "a\tb\tc" gives "a" and "b\tc".
  if (tab == std::string::npos || tab == 0) return {text, ""};
  return {text.substr(0, tab), text.substr(tab + 1)};
}

CNetButton::CNetButton(QWidget* parent) : QPushButton(parent) {
  setObjectName("captionButton");
}

QSize CNetButton::sizeHint() const {
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // The 4 extra pixels cover the 2 that paintEvent() leaves free at each side.
  return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
}

QSize CNetButton::minimumSizeHint() const {
  // A width of 0 lets a layout squeeze the button below its text, while the height is kept.
  return {0, sizeHint().height()};
}

void CNetButton::paintEvent(QPaintEvent*) {
  const std::string text = this->text().toStdString();
  if (text.empty()) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    return;
  }
  QPainter painter(this);
  const QRect r = rect();
  const auto columns = gradientColumns(kStartColor, kEndColor, r.width());
  for (int x = 0; x < r.width(); ++x) {
    painter.fillRect(QRect(r.left() + x, r.top(), 1, r.height()), ui::colorFromColorRef(columns[x]));
  }
  const CaptionParts parts = splitCaption(text);
  QFont normal = font();
  QFont bold = normal;
  bold.setBold(true);
  painter.setPen(ui::colorFromColorRef(kTextColor));
  const QRect textArea = r.adjusted(2, 1, -2, 0);
  // Drawn before the left part, so in a narrow button the bold text lies on top where the two
  // overlap.
  if (!parts.right.empty()) {
    painter.setFont(normal);
    painter.drawText(textArea, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(parts.right));
  }
  painter.setFont(bold);
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
                   QString::fromStdString(parts.left));
}

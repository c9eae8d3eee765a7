/*
 * Paints the icons in code. icon() collects one pixmap per size from iconPixmap(), which sets up a
 * transparent, scaled painter and passes it to the draw function of the kind. Those functions work
 * back to front in the same 64-unit coordinates, some sharing roundedTile() and pulse(). The
 * painter keeps its pen and brush from one step to the next, so the order of the calls matters.
 */
#include "ui/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ui {
namespace {

// Every icon is drawn on a 64-unit square and scaled, so one drawing serves every size.
constexpr qreal kUnit = 64.0;

void roundedTile(QPainter& p, const QColor& top, const QColor& bottom) {
  QLinearGradient fill(0, 0, 0, kUnit);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setPen(QPen(bottom.darker(140), 2));
  p.setBrush(fill);
  // The 2-unit pen is centred on the edge, so the outline covers 2 to 62 and is not clipped.
  p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
}

void pulse(QPainter& p, const QColor& color, qreal width) {
  QPainterPath path;
  path.moveTo(8, 36);
  path.lineTo(20, 36);
  path.lineTo(26, 18);
  path.lineTo(34, 50);
  path.lineTo(40, 28);
  path.lineTo(44, 36);
  path.lineTo(56, 36);
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Callers leave a brush set; without this the open path would be closed and filled with it.
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void drawApplication(QPainter& p) {
  roundedTile(p, QColor(0x3A, 0x7B, 0xD5), QColor(0x1B, 0x3F, 0x7A));
  p.setPen(QPen(QColor(255, 255, 255, 90), 3));
  // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: this runs from 30
  // to 150 degrees, over the top.
  p.drawArc(QRectF(12, 14, 40, 40), 30 * 16, 120 * 16);
  pulse(p, Qt::white, 5);
}

void drawAlertBadge(QPainter& p) {
  p.setPen(QPen(Qt::white, 2.5));
  p.setBrush(QColor(0xD9, 0x2B, 0x2B));
  p.drawEllipse(QRectF(34, 2, 28, 28));
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(48, 9), QPointF(48, 18));
  // The round cap turns the point into a dot as wide as the pen.
  p.drawPoint(QPointF(48, 24.5));
}

void drawControlPanel(QPainter& p) {
  roundedTile(p, QColor(0xF2, 0xF2, 0xF2), QColor(0xB8, 0xB8, 0xC0));
  p.setPen(QPen(QColor(0x40, 0x40, 0x48), 4, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(16 + 16 * i, 12), QPointF(16 + 16 * i, 52));
  p.setBrush(QColor(0x2F, 0x6F, 0xC8));
  p.setPen(QPen(QColor(0x1B, 0x3F, 0x7A), 2));
  const qreal knobs[3] = {22, 40, 30};
  // Each knob is centred on its line: for i = 1 it spans x 25 to 39, around the line at 32, and y
  // 35 to 45.
  for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(9 + 16 * i, knobs[i] - 5, 14, 10), 3, 3);
}

void drawMessages(QPainter& p) {
  p.setPen(QPen(QColor(0x8A, 0x6D, 0x1F), 2.5));
  p.setBrush(QColor(0xFF, 0xE0, 0x8A));
  p.drawRoundedRect(QRectF(6, 14, 52, 38), 5, 5);
  p.setBrush(QColor(0xFF, 0xF1, 0xC2));
  QPainterPath flap;
  flap.moveTo(7, 16);
  flap.lineTo(32, 36);
  flap.lineTo(57, 16);
  // The path stays open: the fill closes it, but only the two slanting edges get the pen.
  p.drawPath(flap);
}

void drawLog(QPainter& p) {
  p.setPen(QPen(QColor(0x4A, 0x4A, 0x4A), 2.5));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(12, 4, 40, 56), 4, 4);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 3));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(19, 14 + 8 * i), QPointF(45, 14 + 8 * i));
  QPainterPath bars;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2F, 0x8F, 0x4F));
  // Top plus height is 54 for each of the three bars, which gives them a common base.
  p.drawRect(QRectF(19, 44, 6, 10));
  p.drawRect(QRectF(29, 38, 6, 16));
  p.drawRect(QRectF(39, 46, 6, 8));
}

void drawAnalyzer(QPainter& p) {
  p.setPen(QPen(QColor(0x3A, 0x2A, 0x6A), 6, Qt::SolidLine, Qt::RoundCap));
  // The handle comes first so that the lens covers its inner end.
  p.drawLine(QPointF(38, 38), QPointF(56, 56));
  p.setPen(QPen(QColor(0x3A, 0x2A, 0x6A), 4));
  p.setBrush(QColor(0xD8, 0xE8, 0xFF));
  p.drawEllipse(QRectF(6, 6, 36, 36));
  pulse(p, QColor(0xC0, 0x30, 0x30), 3);
}

void drawCollecting(QPainter& p) {
  p.setPen(QPen(QColor(0x2A, 0x4A, 0x2A), 2.5));
  p.setBrush(QColor(0xC8, 0xE6, 0xC9));
  p.drawRect(QRectF(8, 8, 48, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0x7D, 0x32));
  const qreal heights[4] = {14, 28, 20, 36};
  // Subtracting the height from 52 makes the bars stand on one base, as y grows downwards.
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(13 + 11 * i, 52 - heights[i], 8, heights[i]));
}

void drawAnalysis(QPainter& p) {
  p.setPen(QPen(QColor(0x20, 0x40, 0x70), 2.5));
  p.setBrush(QColor(0xE3, 0xEE, 0xFA));
  p.drawEllipse(QRectF(6, 6, 52, 52));
  p.setPen(QPen(QColor(0x20, 0x40, 0x70), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 32), QPointF(46, 18));
  p.setPen(QPen(QColor(0x60, 0x80, 0xA0), 3));
  // Five ticks, each an arc 4 degrees long, starting at 150, 120, 90, 60 and 30 degrees.
  for (int a = 0; a < 5; ++a) p.drawArc(QRectF(12, 12, 40, 40), (150 - a * 30) * 16, 4 * 16);
  p.setBrush(QColor(0x20, 0x40, 0x70));
  p.drawEllipse(QPointF(32, 32), 4, 4);
}

void drawNotification(QPainter& p) {
  QPainterPath bell;
  bell.moveTo(12, 46);
  bell.cubicTo(18, 40, 16, 14, 32, 12);
  bell.cubicTo(48, 14, 46, 40, 52, 46);
  // Closing adds the straight bottom edge, so that it is outlined too.
  bell.closeSubpath();
  p.setPen(QPen(QColor(0x8A, 0x5A, 0x00), 2.5));
  p.setBrush(QColor(0xFF, 0xC1, 0x07));
  p.drawPath(bell);
  p.drawEllipse(QRectF(27, 46, 10, 10));
  p.drawEllipse(QRectF(29, 6, 6, 6));
}

void drawConfiguration(QPainter& p) {
  roundedTile(p, QColor(0x5C, 0xB8, 0x5C), QColor(0x2E, 0x6B, 0x2E));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const qreal heights[4] = {14, 30, 22, 38};
  for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(12 + 11 * i, 50 - heights[i], 7, heights[i]), 2, 2);
}

}  // namespace

// The size is in pixels and must be positive, since a null pixmap cannot be painted on. QPixmap
// also needs the application object to exist first.
QPixmap iconPixmap(IconKind kind, int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's contents are undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // At size 16 the factor is 0.25, so a 2-unit outline becomes half a pixel wide.
  p.scale(size / kUnit, size / kUnit);
  switch (kind) {
    case IconKind::Application:
      drawApplication(p);
      break;
    case IconKind::Alert:
      drawApplication(p);
      // The badge goes on after the tile, or the tile would hide it.
      drawAlertBadge(p);
      break;
    case IconKind::ControlPanel:
      drawControlPanel(p);
      break;
    case IconKind::Messages:
      drawMessages(p);
      break;
    case IconKind::Log:
      drawLog(p);
      break;
    case IconKind::Analyzer:
      drawAnalyzer(p);
      break;
    case IconKind::Collecting:
      drawCollecting(p);
      break;
    case IconKind::Analysis:
      drawAnalysis(p);
      break;
    case IconKind::Notification:
      drawNotification(p);
      break;
    case IconKind::Configuration:
      drawConfiguration(p);
      break;
  }
  return pixmap;
}

QIcon icon(IconKind kind) {
  QIcon result;
  // QIcon scales a pixmap down but not up, so each common size gets its own sharp drawing.
  for (int size : {16, 22, 32, 48, 64}) result.addPixmap(iconPixmap(kind, size));
  return result;
}

}  // namespace ui

/*
 * Draws the icons of the dialog's two trees with QPainter. Each public function passes its image
 * number to a drawing helper, which paints on a transparent canvas and returns the pixmap, or a
 * null one for a number it does not know; the public function then makes an icon or an empty icon
 * of it. The numbers are those of the enums in dialog_trees.h, and the filter tree's drawing also
 * depends on the order of its enum.
 */
#include "PelloraDialog/dialog_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "PelloraDialog/dialog_trees.h"

namespace {

// A new QPixmap has undefined content, so it is cleared before anything is painted; without the
// fill, garbage could show around the shapes.
QPixmap canvas(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A sheet with a folded corner: a profile.
void drawProfile(QPainter& p, const QColor& fill) {
  QPainterPath sheet;
  sheet.moveTo(3, 1.5);
  sheet.lineTo(10, 1.5);
  sheet.lineTo(13.5, 5);
  sheet.lineTo(13.5, 14.5);
  sheet.lineTo(3, 14.5);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(60, 70, 90), 1));
  p.setBrush(fill);
  p.drawPath(sheet);
  // The outline only cuts the corner off between (10, 1.5) and (13.5, 5); these two lines complete
  // the triangle of the fold.
  p.drawLine(QPointF(10, 1.5), QPointF(10, 5));
  p.drawLine(QPointF(10, 5), QPointF(13.5, 5));
  p.setPen(QPen(QColor(110, 120, 140), 1));
  for (int y = 8; y <= 12; y += 2) p.drawLine(5, y, 11, y);
}

QPixmap profileImage(int image) {
  QPixmap pixmap = canvas(16, 16);
  // Declared after the pixmap, so the painter is destroyed first: a paint device has to outlive
  // the painter working on it.
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (image) {
    case kProfileImage:
      drawProfile(p, QColor(250, 250, 250));
      break;
    case kDefaultProfileImage: {
      drawProfile(p, QColor(255, 244, 200));
      // A green tick: the profile the analysis service uses.
      p.setPen(QPen(QColor(20, 140, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(6, 10), QPointF(8.5, 13), QPointF(15, 5)}));
      break;
    }
    case kMailImage:
      p.setPen(QPen(QColor(50, 70, 120), 1));
      p.setBrush(QColor(235, 240, 255));
      p.drawRect(QRectF(1.5, 3.5, 13, 9));
      p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
      break;
    case kProgramImage:
      p.setPen(QPen(QColor(40, 40, 40), 1));
      p.setBrush(QColor(40, 45, 55));
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      p.setPen(QPen(QColor(120, 230, 120), 1.4));
      p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(6.5, 8), QPointF(4, 10)}));
      p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
      break;
    case kProfilesRootImage:
      p.setPen(QPen(QColor(150, 110, 20), 1));
      p.setBrush(QColor(245, 205, 90));
      p.drawPolygon(QPolygonF({QPointF(1.5, 4), QPointF(6, 4), QPointF(7.5, 5.5), QPointF(14.5, 5.5),
                               QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
      break;
    case kNetSendImage:
      p.setPen(QPen(QColor(40, 90, 140), 1));
      p.setBrush(QColor(200, 230, 250));
      p.drawRoundedRect(QRectF(1.5, 2, 13, 9), 2.5, 2.5);
      // The tail starts at y = 11, the lower edge of the bubble (2 + 9), so the two shapes join.
      p.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(4, 14.5), QPointF(8, 11)}));
      p.setPen(QPen(QColor(40, 90, 140), 1.2));
      for (int x = 5; x <= 11; x += 3) p.drawPoint(QPointF(x, 6.5));
      break;
    default:
      return {};
  }
  return pixmap;
}

QPixmap filterImage(int image) {
  if (image < 0 || image >= kFilterTreeImageCount) return {};
  // The off images repeat the order of the on images four places later. Image 6 (kNotOffImage) is
  // not below 4, so it is off, and 6 % 4 = 2 makes it a NOT gate. A change to the order of
  // FilterTreeImage has to be carried over here and to kLabels.
  const bool on = image < kAndOffImage;
  const int kind = image % 4;  // 0 AND, 1 OR, 2 NOT, 3 filter
  QPixmap pixmap = canvas(24, 16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = on ? QColor(20, 60, 140) : QColor(140, 140, 140);
  const QColor fill = on ? QColor(215, 230, 255) : QColor(235, 235, 235);
  p.setPen(QPen(ink, 1.2));
  p.setBrush(fill);
  if (kind == 3) {
    // A funnel.
    p.drawPolygon(QPolygonF(
        {QPointF(3, 2.5), QPointF(21, 2.5), QPointF(14, 9), QPointF(14, 14.5), QPointF(10, 12.5), QPointF(10, 9)}));
  } else {
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 13), 3, 3);
    QFont font;
    // A size in pixels, unlike one in points, does not grow with the screen's DPI, so the label
    // keeps its proportion to the 13-pixel box.
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    static const char* const kLabels[] = {"AND", "OR", "NOT"};
    p.drawText(QRectF(1.5, 1.5, 21, 13), Qt::AlignCenter, QString::fromLatin1(kLabels[kind]));
  }
  if (!on) {
    p.setPen(QPen(QColor(190, 40, 40), 1.4));
    p.drawLine(QPointF(19, 10), QPointF(23, 14));
    p.drawLine(QPointF(23, 10), QPointF(19, 14));
  }
  return pixmap;
}

}  // namespace

QIcon profileTreeIcon(int image) {
  const QPixmap pixmap = profileImage(image);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon filterTreeIcon(int image) {
  const QPixmap pixmap = filterImage(image);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

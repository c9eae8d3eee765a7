// The one look of our windows' tooltips: a background that runs from 0xFFFFFF at the top through 0xFFF7F0 to
// 0xD0C0C0 at the bottom and a border of 0xD0C0C0 one pixel wide, around the style's black text (colours as
// COLORREF, 0x00BBGGRR: 0xFFF7F0 is red 240, green 247, blue 255). Every control-panel window with tooltips calls
// useTooltipLook once it is made; from then on every tip the program shows, whichever widget shows it (a control,
// an item of a list or a tree), has the look. The look is drawn by the application's style, wrapped once around
// the style in force, so nothing else of any window changes. Window thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>

class QPainter;
class QWidget;

namespace ui {

// The background's colours from top to bottom, and the border's.
inline constexpr std::uint32_t kTooltipBackgroundColors[3] = {0xFFFFFF, 0xFFF7F0, 0xD0C0C0};
inline constexpr std::uint32_t kTooltipBorderColor = 0xD0C0C0;

// Paints a tip's background and border over `rect`.
void paintTooltipPanel(QPainter& painter, const QRect& rect);

// Gives the program's tips the look, for `window` and every other window; calling it again changes nothing.
void useTooltipLook(QWidget* window);

}  // namespace ui

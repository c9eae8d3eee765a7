// Colours as the system stores and names them: a COLORREF is 0x00BBGGRR (red in the low byte), the form of every
// colour constant of our windows (tree item colours, tooltip colours, the caption button's gradient). Pure
// functions, safe from any thread.
#pragma once

#include <QColor>
#include <cstdint>

namespace ui {

// The opaque colour of a COLORREF; the high byte is ignored.
QColor colorFromColorRef(std::uint32_t colorRef);
// The COLORREF of a colour (its alpha is dropped).
std::uint32_t colorRefFromColor(const QColor& color);

}  // namespace ui

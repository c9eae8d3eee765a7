/*
 * Converts between QColor and packed integers by masks and shifts of eight bits.
 */
#include "ui/colors.h"

namespace ui {

QColor colorFromColorRef(std::uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

std::uint32_t colorRefFromColor(const QColor& color) {
  // A colour held as HSV becomes RGB first; red 1, green 2, blue 3 then pack to 0x030201.
  const QColor rgb = color.toRgb();
  return static_cast<std::uint32_t>(rgb.red()) | (static_cast<std::uint32_t>(rgb.green()) << 8) |
         (static_cast<std::uint32_t>(rgb.blue()) << 16);
}

}  // namespace ui

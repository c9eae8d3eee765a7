/*
 * Checks the conversion between 32-bit colour values and QColor in both directions over one table.
 * Red is the lowest byte and blue the third, so 0xD0C0C0 gives red 0xC0 and blue 0xD0.
 */
#include "ui/colors.h"

#include <gtest/gtest.h>

namespace {

struct ColorCase {
  std::uint32_t colorRef;
  int red, green, blue;
};

// The system's own constants: the caption button's gradient ends, the greyed tree colour, the tooltip border.
const ColorCase kColors[] = {{0x808000, 0, 128, 128},       {0x800080, 128, 0, 128},      {0x7F7F7F, 127, 127, 127},
                             {0xD0C0C0, 0xC0, 0xC0, 0xD0},  {0xFFF7F0, 0xF0, 0xF7, 0xFF}, {0x000000FF, 255, 0, 0},
                             {0xFF112233, 0x33, 0x22, 0x11}};

TEST(Colors, ColorRefIsBlueGreenRed) {
  for (const auto& c : kColors) {
    const QColor color = ui::colorFromColorRef(c.colorRef);
    EXPECT_EQ(color.red(), c.red) << std::hex << c.colorRef;
    EXPECT_EQ(color.green(), c.green) << std::hex << c.colorRef;
    EXPECT_EQ(color.blue(), c.blue) << std::hex << c.colorRef;
    EXPECT_EQ(color.alpha(), 255);
    // The top byte doesn't survive: 0xFF112233 comes back as 0x112233, and alpha is 255 either
    // way.
    EXPECT_EQ(ui::colorRefFromColor(color), c.colorRef & 0xFFFFFF) << std::hex << c.colorRef;
  }
}

}  // namespace

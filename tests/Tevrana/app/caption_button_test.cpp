#include "Tevrana/app/caption_button.h"

#include <gtest/gtest.h>

namespace {

TEST(CaptionButton, SplitsAtATabThatIsNotFirst) {
  struct Case {
    const char* text;
    CaptionParts parts;
  };
  const Case cases[] = {{"Training wizard\tStep 2", {"Training wizard", "Step 2"}},
                        {"\tStep 2", {"\tStep 2", ""}},
                        {"Plain", {"Plain", ""}},
                        {"a\tb\tc", {"a", "b\tc"}},
                        {"", {"", ""}}};
  for (const auto& c : cases) EXPECT_EQ(splitCaption(c.text), c.parts) << c.text;
}

TEST(CaptionButton, GradientRunsFromTealTowardsPurple) {
  const auto columns = gradientColumns(CNetButton::kStartColor, CNetButton::kEndColor, 128);
  ASSERT_EQ(columns.size(), 128u);
  EXPECT_EQ(columns.front(), 0x808000u);
  // One step per column: red +1, green -1, blue 0; the last column is one step short of the end colour.
  EXPECT_EQ(columns[1], 0x807F01u);
  EXPECT_EQ(columns.back(), 0x80017Fu);
  EXPECT_TRUE(gradientColumns(0, 0xFFFFFF, 0).empty());
  // Truncation, not rounding: 0 to 255 over 2 columns gives 0 and 127.
  EXPECT_EQ(gradientColumns(0, 0xFF, 2), (std::vector<std::uint32_t>{0, 127}));
}

}  // namespace

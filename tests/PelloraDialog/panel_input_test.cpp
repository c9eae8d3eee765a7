#include "PelloraDialog/panel_input.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  std::string name;
  const char* message;  // nullptr: accepted
};

TEST(PanelInput, Names) {
  const NameCase cases[] = {
      {"Main profile 2", nullptr},
      {" leading blank", nullptr},
      {std::string(200, 'a'), nullptr},
      // Whatever the profile files cannot hold is refused with the one message: no name, a blank one, the list
      // file's "default:" line and its own name, and names too long for a file name once ".cfg" and the temporary
      // name of a save are added.
      {"", kNameCharactersMessage},
      {"   ", kNameCharactersMessage},
      {"default:", kNameCharactersMessage},
      {"_default_", kNameCharactersMessage},
      {"all:", kNameCharactersMessage},
      {std::string(201, 'a'), kNameCharactersMessage},
      {std::string(251, 'a'), kNameCharactersMessage},
      {std::string(300, 'a'), kNameCharactersMessage},
      {"under_score", kNameCharactersMessage},
      {"line\nbreak", kNameCharactersMessage},
      {"cr\r", kNameCharactersMessage},
      {"tab\t", kNameCharactersMessage},
      {"../escape", kNameCharactersMessage},
      {"caf\xc3\xa9", kNameCharactersMessage},
  };
  for (const auto& c : cases) {
    const auto error = nameError(c.name);
    if (c.message == nullptr) {
      EXPECT_FALSE(error) << c.name;
    } else {
      EXPECT_EQ(error.value_or("accepted"), c.message) << c.name;
    }
  }
}

struct SpinCase {
  const char* text;
  int step;
  const char* result;
};

// The leading number is read, the step added, and only then is the result held to 0..9999: "10000"
// down gives 9999, not 9998, and "-5" up gives -4, so "0". Text without a number counts as 0.
TEST(PanelInput, SpinSteps) {
  const SpinCase cases[] = {
      {"9999", 1, "9999"},           {"", -1, "0"},   {"", 1, "1"},   {"12", 1, "13"},
      {"12abc", -1, "11"},           {"abc", 1, "1"}, {"0", -1, "0"}, {"10000", -1, "9999"},
      {"99999999999999", 1, "9999"}, {" 7", 1, "8"},  {"-5", 1, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(spinStep(c.text, c.step, 0, 9999), c.result) << c.text << " " << c.step;
}

TEST(PanelInput, FieldTexts) {
  EXPECT_TRUE(isPlainFieldText("admin@example.org"));
  EXPECT_TRUE(isPlainFieldText("/opt/notify me/run"));
  EXPECT_TRUE(isPlainFieldText(std::string(500, 'x')));
  // The explicit length keeps the embedded NUL; without it the string would end at "a" and pass.
  const std::string bad[] = {"a\nb", "a\rb", std::string("a\0b", 3), "a\tb", "a\x7f", "\x1b[31m"};
  for (const auto& text : bad) {
    EXPECT_FALSE(isPlainFieldText(text)) << text;
  }
  // This check is the looser one: it lets a tab through and refuses a line break.
  EXPECT_TRUE(isOneLineText("  tab\tinside "));
  EXPECT_FALSE(isOneLineText("two\nlines"));
}

}  // namespace

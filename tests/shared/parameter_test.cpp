/*
 * Checks how a Parameter takes its value from text, setters, copies and registry items of the form
 * "TYPE title=value". setFromText is strict and applies the limits and the step, whereas
 * fromRegistryText accepts loose numbers and leaves the limits at zero. The tests also fix what
 * survives a refusal or an exception: a refused text keeps the old value, but a failed assign has
 * already changed its target. Tables drive the text cases, and each case starts from a fresh
 * Parameter.
 */
#include "shared/parameter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The integer arguments select the INT constructor: title, description, value, second value,
// limits, step. The value starts at 0 even where the limits exclude it, as in [10, 20], so 0 is
// also what a refused text must leave behind.
Parameter intParameter(int minimum, int maximum, int step) {
  return Parameter("n", "", 0, 0, minimum, maximum, step);
}
// The 0.0 literals select the FLOAT constructor, which takes limits but no step.
Parameter floatParameter(double minimum, double maximum) {
  return Parameter("x", "", 0.0, 0.0, minimum, maximum);
}

struct IntTextCase {
  int minimum, maximum, step;
  const char* text;
  bool accepted;
  int value;  // the stored value after the call (the old 0 when refused)
};
// Steps count from the minimum, not from zero: in [10, 20] with step 3, 13 and 19 fit (10 + 3, 10
// + 9) but 12 does not. In the row with step 7 the distance from the minimum is 4294967294, which
// leaves remainder 2 and does not fit in a signed 32-bit integer, so the step check needs wider
// arithmetic. The lowest int is written as -2147483647 - 1 because 2147483648 is not an int
// literal.
const IntTextCase kIntTexts[] = {
    {0, 100, 5, "15", true, 15},
    {0, 100, 5, "-0", true, 0},
    {0, 100, 5, "17", false, 0},
    {0, 100, 5, "105", false, 0},
    {0, 100, 5, "1a", false, 0},
    {0, 100, 5, "", false, 0},
    {0, 100, 5, "-", false, 0},
    {0, 100, 5, "+5", false, 0},
    {0, 100, 5, " 5", false, 0},
    {10, 20, 3, "13", true, 13},
    {10, 20, 3, "19", true, 19},
    {10, 20, 3, "12", false, 0},
    {-10, 10, 4, "-6", true, -6},
    {-10, 10, 4, "-5", false, 0},
    // A step of 0 (a parameter read back from the registry) checks the limits only.
    {0, 100, 0, "37", true, 37},
    {0, 100, 0, "101", false, 0},
    {0, 2147483647, 1, "2147483647", true, 2147483647},
    {0, 2147483647, 1, "2147483648", false, 0},
    // Wraps to 5 in 32 bits; must not be taken for 5.
    {0, 2147483647, 1, "4294967301", false, 0},
    {-2147483647 - 1, 0, 1, "-2147483648", true, -2147483647 - 1},
    {-2147483647 - 1, 0, 1, "-2147483649", false, 0},
    {-2147483647 - 1, 2147483647, 7, "2147483646", false, 0},
    {-2147483647 - 1, 2147483647, 1, "00000000000000000000000042", true, 42},
};

TEST(ParameterSetFromText, IntegerTable) {
  for (const auto& c : kIntTexts) {
    Parameter p = intParameter(c.minimum, c.maximum, c.step);
    EXPECT_EQ(p.setFromText(c.text), c.accepted)
        << '"' << c.text << "\" in [" << c.minimum << ", " << c.maximum << "] step " << c.step;
    EXPECT_EQ(p.getIntValue(), c.value) << c.text;
  }
}

struct FloatTextCase {
  const char* text;
  bool accepted;
  double value;
};
// The accepted forms differ from those of an integer: a lone "-" counts as 0 here, and "1." is
// complete, but a leading dot and an exponent are refused. "1.5" and "-0.1" are well formed and
// fail only on the limits [0, 1].
const FloatTextCase kFloatTexts[] = {
    {"0.5", true, 0.5},     {".5", false, 0.25},   {"-.", true, 0.0},    {"-", true, 0.0},
    {"1.0.0", false, 0.25}, {"1.5", false, 0.25},  {"1", true, 1.0},     {"1.", true, 1.0},
    {"0,5", false, 0.25},   {"1e-3", false, 0.25}, {"", false, 0.25},    {"-0.1", false, 0.25},
    {"0.1", true, 0.1},     {"nan", false, 0.25},  {"inf", false, 0.25}, {"0.25 ", false, 0.25},
};

TEST(ParameterSetFromText, RealTable) {
  for (const auto& c : kFloatTexts) {
    Parameter p = floatParameter(0.0, 1.0);
    // Moves the value away from its initial 0, so that a refusal (0.25 stays) can be told from "-"
    // or "-." being accepted as 0.
    p.setValue(0.25);
    EXPECT_EQ(p.setFromText(c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(p.getFloatValue(), c.value) << c.text;
  }
}

// A STRING takes the text as it is, '=' and spaces included, and only its first value changes. An
// EMPTY parameter has no type to read the text as, so it refuses and stays EMPTY.
TEST(ParameterSetFromText, TextAndEmpty) {
  Parameter text("file", "", "old", "second");
  EXPECT_TRUE(text.setFromText("any = text"));
  EXPECT_STREQ(text.getStringValue(), "any = text");
  EXPECT_STREQ(text.getStringSecondValue(), "second");
  Parameter empty;
  EXPECT_FALSE(empty.setFromText("1"));
  EXPECT_EQ(empty.getType(), EMPTY);
}

TEST(ParameterSetFromText, CommaDecimalLocaleChangesNothing) {
  testing_support::TempDir scratch;
  if (!testing_support::useCommaDecimalLocale(scratch.path())) GTEST_SKIP() << "no comma-decimal locale";
  Parameter p = floatParameter(0.0, 1.0);
  EXPECT_TRUE(p.setFromText("0.75"));
  EXPECT_EQ(p.getFloatValue(), 0.75);
  EXPECT_FALSE(p.setFromText("0,5"));
  std::string item;
  // Writing has to use a dot as well: with a comma, the item would depend on the locale of the
  // process that stored it.
  ASSERT_TRUE(Parameter("rate", "", 0.25, 0.0, 0.0, 1.0).registryText(&item));
  EXPECT_EQ(item, "FLOAT rate=0.25000");
  Parameter back;
  ASSERT_TRUE(Parameter::fromRegistryText("FLOAT rate=0.125", &back));
  EXPECT_EQ(back.getFloatValue(), 0.125);
  // setlocale acts on the whole process, so the tests that follow need "C" back.
  std::setlocale(LC_ALL, "C");
}

// An int widens into a FLOAT, but a double is not narrowed into an INT, and text and numbers do
// not mix. A mismatch throws an int, so a handler for std::exception would not catch it.
TEST(ParameterSetters, TypeChecks) {
  Parameter real = floatParameter(0, 10);
  real.setValue(3);
  EXPECT_EQ(real.getFloatValue(), 3.0);
  real.setValue(2.5);
  EXPECT_EQ(real.getFloatValue(), 2.5);
  EXPECT_THROW(real.setValue("text"), int);

  Parameter integer = intParameter(0, 10, 1);
  EXPECT_THROW(integer.setValue(1.5), int);
  EXPECT_THROW(integer.setValue("text"), int);
  integer.setValue(7);
  EXPECT_EQ(integer.getIntValue(), 7);

  Parameter text("t", "d", "a", "b");
  EXPECT_THROW(text.setValue(1), int);
  // The explicit length 8 carries the embedded NUL and the three letters after it into the
  // std::string. The getter returns a C string, which ends at that NUL.
  text.setValue(std::string("with\0nul", 8));
  EXPECT_STREQ(text.getStringValue(), "with");

  Parameter empty;
  EXPECT_THROW(empty.setValue(1), int);
  // EXPECT_THROW checks only the type of what is thrown; catching it here gives access to the code
  // itself.
  try {
    empty.setValue(1);
  } catch (int code) {
    EXPECT_EQ(code, 1);
  }
}

TEST(ParameterCopy, CopiesOwnTheirTexts) {
  std::vector<Parameter> list;
  list.emplace_back("file with rules", "where rules go ", "/tmp/rules", "");
  list.emplace_back("number of eras", "eras", 10000, 10000, 0, 2147483647, 1);
  list.emplace_back("probability threshold", "p", 0.99, 0.95, 0.0, 1.0);
  std::vector<Parameter> copy = list;
  // The originals are changed and then destroyed before the copies are read. A copy that shared
  // their buffers would show "/elsewhere" or read freed memory.
  list[0].setValue("/elsewhere");
  list.clear();
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_STREQ(copy[0].getStringValue(), "/tmp/rules");
  EXPECT_STREQ(copy[0].getDescription(), "where rules go ");
  EXPECT_EQ(copy[1].getIntStep(), 1);
  EXPECT_EQ(copy[1].getIntMaximum(), 2147483647);
  EXPECT_EQ(copy[2].getFloatSecondValue(), 0.95);

  // Starts as a FLOAT, so the assignment has to replace the type along with the value.
  Parameter target = floatParameter(0, 1);
  target = copy[0];
  EXPECT_EQ(target, copy[0]);
  EXPECT_EQ(target.getType(), STRING);
  // Self-assignment keeps everything.
  Parameter& alias = target;
  // Source and target are one object here: an assignment that released the old texts before
  // copying would lose the text it is about to copy.
  target = alias;
  EXPECT_STREQ(target.getStringValue(), "/tmp/rules");
  target.assign(target);
  EXPECT_STREQ(target.getTitle(), "file with rules");
}

TEST(ParameterCopy, EmptySourceThrowsButKeepsTitle) {
  Parameter source;
  Parameter titled("title", "description", "v", "w");
  // clear drops the type and value but keeps the title and description, which gives an EMPTY
  // parameter that still has a name.
  titled.clear();
  EXPECT_EQ(titled.getType(), EMPTY);
  EXPECT_STREQ(titled.getTitle(), "title");

  Parameter target("t", "", 5, 0, 0, 10, 1);
  // assign throws on an EMPTY source, yet not before it has copied the title and description and
  // made the target EMPTY. The former INT value 5 is gone, so a caller that catches the exception
  // must not count on the old contents.
  EXPECT_THROW(target.assign(titled), int);
  EXPECT_EQ(target.getType(), EMPTY);
  EXPECT_STREQ(target.getTitle(), "title");
  EXPECT_STREQ(target.getDescription(), "description");
  EXPECT_THROW(Parameter copy(source), int);

  std::vector<Parameter> list;
  // Moving an EMPTY parameter is allowed where copying it throws, so it can enter a list, but the
  // list as a whole can then no longer be copied.
  list.emplace_back(std::move(titled));
  EXPECT_THROW(std::vector<Parameter> copy = list, int);
  // Growing a list moves, and moves never throw, whatever the list holds.
  for (int i = 0; i < 64; ++i) list.emplace_back();
  // On growth, std::vector moves copyable elements only if their move constructor is noexcept.
  // Otherwise it would copy them, and the EMPTY elements here would throw.
  EXPECT_STREQ(list[0].getTitle(), "title");
}

struct ItemCase {
  const char* item;
  bool recognised;
  ParameterType type;
  const char* title;
  const char* text;  // for STRING
  double number;     // for INT and FLOAT
};
// The type word is case-sensitive and needs a space after it. The title ends at the first '=', so
// "path=C:\\a=b" keeps the second one in its value, and without any '=' the rest is all title.
// Numbers are read as far as they go: "12abc" gives 12, "abc" gives 0, and 99999999999 is held at
// the largest int.
const ItemCase kItems[] = {
    {"FLOAT rate=0.25000", true, FLOAT, "rate", "", 0.25},
    {"STRING path=C:\\a=b", true, STRING, "path", "C:\\a=b", 0},
    {"STRING empty=", true, STRING, "empty", "", 0},
    {"INT number of eras=10000", true, INT, "number of eras", "", 10000},
    {"INT n=-42", true, INT, "n", "", -42},
    {"INT n=12abc", true, INT, "n", "", 12},
    {"INT n=abc", true, INT, "n", "", 0},
    {"INT n=99999999999", true, INT, "n", "", 2147483647},
    {"FLOAT x=1.5e2", true, FLOAT, "x", "", 150},
    {"FLOAT x=junk", true, FLOAT, "x", "", 0},
    {"INT noequals", true, INT, "noequals", "", 0},
    {"int n=1", false, EMPTY, "", "", 0},
    {"INTn=1", false, EMPTY, "", "", 0},
    {"BOOL b=1", false, EMPTY, "", "", 0},
    {"", false, EMPTY, "", "", 0},
};

TEST(ParameterRegistryText, ReadingItems) {
  for (const auto& c : kItems) {
    // The preset title shows whether an unrecognised item left the parameter alone.
    Parameter p("untouched", "", "u", "");
    ASSERT_EQ(Parameter::fromRegistryText(c.item, &p), c.recognised) << c.item;
    if (!c.recognised) {
      EXPECT_STREQ(p.getTitle(), "untouched") << c.item;
      continue;
    }
    EXPECT_EQ(p.getType(), c.type) << c.item;
    EXPECT_STREQ(p.getTitle(), c.title) << c.item;
    EXPECT_STREQ(p.getDescription(), "") << c.item;
    if (c.type == STRING) {
      EXPECT_STREQ(p.getStringValue(), c.text) << c.item;
    }
    if (c.type == INT) {
      EXPECT_EQ(p.getIntValue(), c.number) << c.item;
      // The bitwise OR is zero only if all four values are zero, since an item carries no limits,
      // step or second value.
      EXPECT_EQ(p.getIntMinimum() | p.getIntMaximum() | p.getIntStep() | p.getIntSecondValue(), 0) << c.item;
    }
    if (c.type == FLOAT) {
      EXPECT_EQ(p.getFloatValue(), c.number) << c.item;
      EXPECT_EQ(p.getFloatMinimum(), 0.0);
      EXPECT_EQ(p.getFloatMaximum(), 0.0);
    }
  }
}

TEST(ParameterRegistryText, WritingAndRoundTrip) {
  struct WriteCase {
    Parameter parameter;
    const char* item;
  };
  // A FLOAT is written with five decimals, so 0.000004 becomes 0.00000 and -1234.5678911 loses its
  // last two digits. That is why the loop compares only type and title after reading back, not the
  // value.
  const WriteCase cases[] = {
      {Parameter("rate", "d", 0.25, 0.5, 0.0, 1.0), "FLOAT rate=0.25000"},
      {Parameter("tiny", "", 0.000004, 0.0, 0.0, 1.0), "FLOAT tiny=0.00000"},
      {Parameter("neg", "", -1234.5678911, 0.0, -1e6, 0.0), "FLOAT neg=-1234.56789"},
      {Parameter("eras", "", -7, 3, -10, 10, 1), "INT eras=-7"},
      {Parameter("path", "", "C:\\a=b", "x"), "STRING path=C:\\a=b"},
  };
  for (const auto& c : cases) {
    std::string item;
    ASSERT_TRUE(c.parameter.registryText(&item));
    EXPECT_EQ(item, c.item);
    Parameter back;
    ASSERT_TRUE(Parameter::fromRegistryText(item, &back));
    EXPECT_EQ(back.getType(), c.parameter.getType());
    EXPECT_STREQ(back.getTitle(), c.parameter.getTitle());
  }

  std::string item = "kept";
  // An EMPTY parameter has no item text; the call reports that and leaves the output string as it
  // was.
  EXPECT_FALSE(Parameter().registryText(&item));
  EXPECT_EQ(item, "kept");

  ASSERT_TRUE(Parameter("long", "", std::string(3000, 'x'), "").registryText(&item));
  // Long texts are cut: "STRING " and "long=" take 12 characters, which leaves 2043 of the 3000
  // x's.
  EXPECT_EQ(item.size(), 2055u);
  EXPECT_EQ(item.substr(0, 12), "STRING long=");
}

}  // namespace

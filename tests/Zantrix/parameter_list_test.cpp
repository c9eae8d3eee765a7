/*
 * Checks the list of learning parameters: its four defaults, lookup by index and by exact title,
 * replacement by title, and clearing. It then checks that an analyzer fills the same list from its
 * constructor arguments. The last test covers the exception that learning throws, read through its
 * base class.
 */
#include "Zantrix/parameter_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "Zantrix/load_data_exception.h"
#include "Zantrix/rule_analyzer.h"

namespace {

using Zantrix::ParameterList;

TEST(ParameterList, DefaultsAndLookups) {
  ParameterList list;
  ASSERT_EQ(list.count(), 4);
  Parameter out("kept", "", 1.5, 0.0, 0.0, 2.0);
  // A failed lookup returns false and leaves `out` untouched, which is why `out` starts with a
  // title of its own.
  EXPECT_FALSE(list.getByIndex(&out, 4));
  EXPECT_FALSE(list.getByIndex(&out, -1));
  EXPECT_STREQ(out.getTitle(), "kept");
  ASSERT_TRUE(list.getByIndex(&out, 0));
  EXPECT_STREQ(out.getTitle(), "probability threshold");
  EXPECT_EQ(out.getFloatValue(), 0.999);
  ASSERT_TRUE(list.findByName(&out, "fischer threshold"));
  EXPECT_EQ(out.getFloatValue(), 0.05);
  EXPECT_FALSE(list.findByName(&out, "Fischer threshold"));
  ASSERT_TRUE(list.findByName(&out, "number of eras"));
  EXPECT_EQ(out.getIntValue(), 10000);

  // Setting replaces the entry with the same title; an unknown title is refused instead of
  // appended, so the count stays 4.
  EXPECT_FALSE(list.setByName(Parameter("no such title", "", 1, 0, 0, 10, 1)));
  EXPECT_EQ(list.count(), 4);
  EXPECT_TRUE(list.setByName(Parameter("number of eras", "changed", 7, 0, 0, 10, 1)));
  ASSERT_TRUE(list.findByName(&out, "number of eras"));
  EXPECT_EQ(out.getIntValue(), 7);
  EXPECT_STREQ(out.getDescription(), "changed");
  EXPECT_TRUE(list.clear());
  EXPECT_EQ(list.count(), 0);
}

TEST(ParameterList, AnalyzerKeepsTheValuesItWasMadeWith) {
  const Zantrix::RuleAnalyzer analyzer(0.9, 0.02, 123, "/tmp/rules.txt");
  const auto& params = analyzer.getParameters().parameters();
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].getFloatValue(), 0.9);
  EXPECT_EQ(params[1].getFloatValue(), 0.02);
  EXPECT_EQ(params[2].getIntValue(), 123);
  EXPECT_STREQ(params[3].getStringValue(), "/tmp/rules.txt");
  EXPECT_EQ(params[0].getFloatMaximum(), 1.0);
}

TEST(LoadDataException, CopiesOwnTheirText) {
  // Declared outside the block so that it outlives both the string and the original; a copy that
  // kept only the pointer would read freed memory.
  std::unique_ptr<Zantrix::Exception> copy;
  {
    const std::string text = "Bad file format";
    const Zantrix::LoadDataException original(text.c_str());
    copy = std::make_unique<Zantrix::LoadDataException>(original);
  }
  EXPECT_STREQ(copy->message(), "Bad file format");
}

}  // namespace

/*
 * Checks reportError, which turns an exit code into text on one of two streams and hands the same
 * code back, so a caller can return it directly. Failures go to the error stream, help goes to the
 * output stream, and the other stream must stay empty.
 */
#include "tallox/parser_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ParserReport, ErrorLines) {
  // Codes 20 and 41 have no explanation, so their lines end right after the number.
  const std::pair<int, const char*> cases[] = {
      {16, "tallox: error 16 some options are incorrect\n"},
      {17, "tallox: error 17 some options are incorrect\n"},
      {18, "tallox: error 18 some options are incorrect\n"},
      {19, "tallox: error 19 some options are incorrect\n"},
      {20, "tallox: error 20\n"},
      {30, "tallox: error 30 couldn't load settings from registry (possibly kestrun has not been installed)\n"},
      {41, "tallox: error 41\n"},
      {81, "tallox: error 81 couldn't open buffer's file\n"},
  };
  for (const auto& [code, line] : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(Tallox::reportError(code, "tallox", out, err), code);
    EXPECT_EQ(err.str(), line);
    EXPECT_EQ(out.str(), "");
  }
}

// Code 1 is the help request. The program name is printed as passed, folder included, and the text
// is compared byte for byte: tabs count, and it ends without a newline.
TEST(ParserReport, HelpIsTheUsageTextOnStandardOutput) {
  std::ostringstream out, err;
  EXPECT_EQ(Tallox::reportError(1, "/opt/Tevrana/tallox", out, err), 1);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "usage: /opt/Tevrana/tallox [options]\n"
            "options:\n"
            "-help \t\tprint this help\n"
            "-i min \t\tintervel between measurings\n"
            "-month [MM|M] \tmonth for collect stats\n"
            "-day [DD|D] \tday for collect stats (empty value - current day)\n"
            "-days [DD|D-DD|D] days for collect stats (empty value - current day)\n"
            "-starttime [hh:mm] - time bounds for the first day (-starttime) and the last day (-endtime)\n"
            "-endtime   [hh:mm] /  (default values - 00:00 and 24:00)\n"
            "-e\t\tapply time bounds for all days in set\n"
            "\t\t(atlist one of them should be defined)\n"
            "-ngh\t\tdon't print groups and headers");
}

}  // namespace

/*
 * Turns one of the parser's exit codes into text and puts it on the right stream. reportError is
 * the entry: code 1 leads to the usage text on standard output, any other code to a single error
 * line on standard error. Nothing is kept between calls.
 */
#include "tallox/parser_report.h"

namespace Tallox {

namespace {

// Each text brings its own line end, so errorLine adds none. Codes without a text, such as 20 and
// 41, still end the line: errorLine(20, "p") gives "p: error 20\n".
const char* codeText(int code) {
  switch (code) {
    case kCodeNotANumber:
    case kCodeSecondNumberMissing:
    case kCodeBadOption:
    case kCodeOutputFile:
      return " some options are incorrect\n";
    case kCodeNoSettings:
      return " couldn't load settings from registry (possibly kestrun has not been installed)\n";
    case kCodeBufferFile:
      return " couldn't open buffer's file\n";
    default:
      return "\n";
  }
}

}  // namespace

std::string errorLine(int code, std::string_view programName) {
  if (code == kCodeHelp) return std::string();
  std::string line(programName);
  line.append(": error ").append(std::to_string(code)).append(codeText(code));
  return line;
}

int reportError(int code, std::string_view programName, std::ostream& standardOutput, std::ostream& standardError) {
  if (code == kCodeHelp) {
    printUsage(programName, standardOutput);
    standardOutput.flush();
  } else {
    standardError << errorLine(code, programName);
    // Flushed before returning, since the caller ends the process with the returned code.
    standardError.flush();
  }
  return code;
}

std::string usageText(std::string_view programName) {
  std::string text = "usage: ";
  text.append(programName).append(" [options]\n");
  text.append(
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
  return text;
}

void printUsage(std::string_view programName, std::ostream& standardOutput) {
  standardOutput << usageText(programName);
}

}  // namespace Tallox

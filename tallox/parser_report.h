// What the buffer parser tells its user: the one line on standard error for each failure code, and the usage
// text. The parser's run and its main use it; pure text functions, any thread.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace Tallox {

// The parser's exit codes besides 0.
enum ParserCode : int {
  kCodeHelp = 1,
  kCodeNotANumber = 16,
  kCodeSecondNumberMissing = 17,
  kCodeBadOption = 18,
  kCodeOutputFile = 19,
  kCodeLocalTime = 20,
  kCodeNoSettings = 30,
  kCodeBadSettings = 41,
  kCodeBufferFile = 81,
};

// The line for `code`: program name, ": error ", the code in decimal, the code's text and a line end. Empty for
// code 1, whose answer is the usage text on standard output.
std::string errorLine(int code, std::string_view programName);

// Writes the answer to `code` (the error line on `standardError`, or for code 1 the usage text on
// `standardOutput`) and returns the code, which the caller ends the process with.
int reportError(int code, std::string_view programName, std::ostream& standardOutput, std::ostream& standardError);

// The usage text; it has no line end after its last line.
std::string usageText(std::string_view programName);
// Writes usageText to `standardOutput`.
void printUsage(std::string_view programName, std::ostream& standardOutput);

}  // namespace Tallox

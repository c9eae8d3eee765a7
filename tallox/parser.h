// One run of the buffer parser tallox: the collector's settings from its registry key, the buffer file checked
// against them, the command line, and the statistics table written to the file named after "-of" or to
// standard output. main hands it the process's streams and the machine's clock; tests hand it their own.
// Nothing is written to the buffer file, and the output file is created only once the settings, the buffer and
// the options are all good, so a failed run never leaves a table behind that looks like a result.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tallox/local_date.h"

namespace Tallox {

// Runs the parser over `arguments` (argv, the program name first). Returns the exit code: 0 after a table was
// written, else the code whose line was written to `standardError` (or 1 after the usage text on
// `standardOutput`).
int runParser(const std::vector<std::string>& arguments, std::ostream& standardOutput, std::ostream& standardError,
              const DateSource& now);

}  // namespace Tallox

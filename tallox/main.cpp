// The buffer parser tallox: turns days of the collector's cyclical buffer into a statistics table.
#include <iostream>
#include <string>
#include <vector>

#include "tallox/local_date.h"
#include "tallox/parser.h"

int main(int argc, char** argv) {
  // The table is read by other processes, so its numbers never follow the user's locale, and every text of the
  // parser is its own: it stays in the C locale every program starts in, which spares each training run the
  // loading of the user's locale.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv, argv + argc);
  const int code = Tallox::runParser(arguments, std::cout, std::cerr, Tallox::systemLocalDate);
  std::cout.flush();
  return code;
}

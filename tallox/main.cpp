// The buffer parser tallox: turns days of the collector's cyclical buffer into a statistics table.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "tallox/local_date.h"
#include "tallox/parser.h"

int main(int argc, char** argv) {
  // The table is read by other processes; its numbers never follow the user's locale.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv, argv + argc);
  const int code = Tallox::runParser(arguments, std::cout, std::cerr, Tallox::systemLocalDate);
  std::cout.flush();
  return code;
}

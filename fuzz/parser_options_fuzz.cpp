// The parser's options: any argument list (the input cut at NULs) is either refused with one of its codes or read
// into options the table can be made from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "tallox/parser_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto arguments = fuzzing::pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  Tallox::ParserOptions options;
  const int code = Tallox::parseOptions(arguments, &options);
  FUZZ_CHECK(code == 0 || code == 16 || code == 17 || code == 18);
  if (code == 0) Tallox::isPlainRange(options);
  return 0;
}

// A stand-in for the buffer parser in the statistics-run tests, installed as "tallox" in a test's root folder. It
// does what the files next to it say: it appends its arguments (tab-separated, one run per line) to
// fake_tallox.argv and its pid to fake_tallox.pid; with fake_tallox.hold it waits until fake_tallox.release
// exists; unless fake_tallox.nooutput exists it writes the bytes of fake_tallox.output (or nothing) to the file
// after "-of", in pieces of the size fake_tallox.pieces gives with a pause after each when that file exists; it ends
// with the number in fake_tallox.exit (0 when missing).
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = std::filesystem::path(argv[0]).parent_path();
  {
    std::ofstream log(dir / "fake_tallox.argv", std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i) log << argv[i] << (i + 1 < argc ? "\t" : "");
    log << '\n';
    // Written aside and renamed, so a test that sees the file never reads it empty.
    std::ofstream(dir / "fake_tallox.pid.new", std::ios::trunc) << getpid();
  }
  std::filesystem::rename(dir / "fake_tallox.pid.new", dir / "fake_tallox.pid");
  if (std::filesystem::exists(dir / "fake_tallox.hold")) {
    while (!std::filesystem::exists(dir / "fake_tallox.release")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!std::filesystem::exists(dir / "fake_tallox.nooutput")) {
    for (int i = 1; i + 1 < argc; ++i) {
      if (std::string(argv[i]) == "-of") {
        std::ofstream out(argv[i + 1], std::ios::binary | std::ios::trunc);
        const std::string output = slurp(dir / "fake_tallox.output");
        const std::string pieces = slurp(dir / "fake_tallox.pieces");
        const std::size_t piece = pieces.empty() ? output.size() + 1 : std::stoul(pieces);
        for (std::size_t at = 0; at < output.size(); at += piece) {
          out << output.substr(at, piece) << std::flush;
          if (!pieces.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        break;
      }
    }
  }
  const std::string code = slurp(dir / "fake_tallox.exit");
  return code.empty() ? 0 : std::stoi(code);
}

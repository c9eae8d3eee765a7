// A program the process tests start to see what a child was given: its words, descriptors, working folder,
// environment and signal state, written to a file the test names; or a way to end (exit code, signal, never).
// Started as "xdg-open" it stands in for the desktop opener and logs its words to $TEVRANA_TEST_OPENER_LOG.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int writeFile(const char* path, const std::string& text) {
  // Written under another name and renamed, so a test polling for the file never reads half of it.
  const std::string temporary = std::string(path) + ".part";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    if (!out) return 3;
  }
  return std::rename(temporary.c_str(), path) == 0 ? 0 : 3;
}

std::string joinWords(int argc, char** argv, int from) {
  std::string text;
  for (int i = from; i < argc; ++i) {
    text += argv[i];
    text += '\0';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  if (self.size() >= 8 && self.compare(self.size() - 8, 8, "xdg-open") == 0) {
    const char* log = std::getenv("TEVRANA_TEST_OPENER_LOG");
    return log != nullptr ? writeFile(log, joinWords(argc, argv, 1)) : 4;
  }
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "argv" && argc >= 3) return writeFile(argv[2], joinWords(argc, argv, 3));
  if (mode == "fds" && argc == 3) {
    std::string open;
    for (int fd = 0; fd < 4096; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) open += std::to_string(fd) + " ";
    }
    return writeFile(argv[2], open);
  }
  if (mode == "cwd" && argc == 3) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return 3;
    return writeFile(argv[2], buffer);
  }
  if (mode == "env" && argc == 4) {
    const char* value = std::getenv(argv[2]);
    return writeFile(argv[3], value != nullptr ? std::string("=") + value : "<unset>");
  }
  if (mode == "signals" && argc == 3) {
    std::string text = "ignored:";
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int sig = 1; sig < 32; ++sig) {
      struct sigaction action {};
      if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) text += " " + std::to_string(sig);
    }
    text += " blocked:";
    for (int sig = 1; sig < 32; ++sig) {
      if (sigismember(&blocked, sig) == 1) text += " " + std::to_string(sig);
    }
    return writeFile(argv[2], text);
  }
  if (mode == "masks" && argc == 3) {
    // The kernel's own view, which also shows the real-time signals and those the C library keeps to itself.
    std::ifstream status("/proc/self/status");
    std::string line, text;
    while (std::getline(status, line)) {
      if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) text += line + "\n";
    }
    return writeFile(argv[2], text);
  }
  if (mode == "session" && argc == 3) {
    return writeFile(argv[2],
                     std::to_string(getppid()) + " " + std::to_string(getsid(0)) + " " + std::to_string(getpid()));
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "signal" && argc == 3) {
    const int sig = std::atoi(argv[2]);
    signal(sig, SIG_DFL);
    raise(sig);
    return 5;
  }
  if (mode == "sleep") {
    for (;;) pause();
  }
  if (mode == "cat") {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) return n == 0 ? 0 : 3;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(1, buffer + done, static_cast<size_t>(n - done));
        if (w <= 0) return 3;
        done += w;
      }
    }
  }
  if (mode == "write" && argc == 3) {
    const std::string text(static_cast<size_t>(std::atol(argv[2])), 'x');
    std::cout << text << std::flush;
    std::cerr << "to standard error\n";
    return 0;
  }
  return 2;
}

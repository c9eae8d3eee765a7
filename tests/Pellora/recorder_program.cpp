// A stand-in for a notification program and for the messenger client in the delivery tests: it writes what it was
// started with (its arguments, working folder, open descriptors and standard input) to a file in the folder named by
// PELLORA_RECORD_DIR, then, when PELLORA_RECORD_HANG is set, waits until it is killed (or the folder goes).
//
// The record, each field as "<length>:<bytes>\n": the argument count, each argument, the working folder, the open
// descriptors as a blank-separated list, standard input, and the process id. It is written to a temporary name and
// renamed, so a test that sees the file sees all of it.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void field(std::string* out, const std::string& value) {
  *out += std::to_string(value.size()) + ":" + value + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = std::getenv("PELLORA_RECORD_DIR");
  if (folder == nullptr) return 2;

  std::string descriptors;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == std::to_string(::dirfd(dir))) continue;
      descriptors += (descriptors.empty() ? "" : " ") + name;
    }
    ::closedir(dir);
  }
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  std::string input;
  char buffer[4096];
  for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) input.append(buffer, static_cast<std::size_t>(n));

  std::string record;
  field(&record, std::to_string(argc));
  for (int i = 0; i < argc; ++i) field(&record, argv[i]);
  field(&record, cwd);
  field(&record, descriptors);
  field(&record, input);
  field(&record, std::to_string(::getpid()));

  const std::string target = std::string(folder) + "/record-" + std::to_string(::getpid());
  const std::string temporary = target + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return 3;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  std::rename(temporary.c_str(), target.c_str());

  if (std::getenv("PELLORA_RECORD_HANG") != nullptr) {
    // Until killed, or until the test's folder is gone (a failed test leaves nothing running).
    while (::access(folder, F_OK) == 0) ::usleep(200 * 1000);
  }
  return 0;
}

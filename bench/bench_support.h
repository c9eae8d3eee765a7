// What the benchmark programs share: a scratch folder of their own in the temporary directory, so a benchmark
// never touches the user's real machine directory or root folder.
// Header-only; each benchmark makes its folders from one thread.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace bench_support {

// A fresh folder named tevrana-bench-<name>-XXXXXX under the temporary directory, removed with everything in it
// when the object goes.
class ScratchDir {
 public:
  // Makes the folder; path() is empty when it could not be made.
  explicit ScratchDir(std::string_view name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tevrana-bench-" + std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder, or an empty path when it could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace bench_support

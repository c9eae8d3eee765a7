// Shared libraries loaded at run time (plug-ins and the notification library), in place of LoadLibrary and
// GetProcAddress. A library is loaded RTLD_NOW | RTLD_LOCAL by path and unloaded when its Library object goes;
// libraries meant to be loaded this way are built with -fno-gnu-unique so that unloading really unloads.
// A Library is used by one thread at a time; the loaded code may be called from any.
#pragma once

#include <filesystem>
#include <string>

#include "platform/status.h"

namespace platform {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads the library at `path`, unloading any held before. kFileNotFound when missing, kInvalidData when it is
  // not a loadable library (the loader's message is in the status).
  Status load(const std::filesystem::path& path);
  void unload();
  bool loaded() const { return handle_ != nullptr; }
  const std::filesystem::path& path() const { return path_; }

  // The address of the export `name`, or nullptr when the library has none (or none is loaded).
  void* symbol(const std::string& name) const;
  template <typename F>
  F function(const std::string& name) const {
    return reinterpret_cast<F>(symbol(name));
  }

  // True while a library of that path is loaded in this process (RTLD_NOLOAD), whoever loaded it.
  static bool isLoaded(const std::filesystem::path& path);

 private:
  void* handle_ = nullptr;
  std::filesystem::path path_;
};

}  // namespace platform

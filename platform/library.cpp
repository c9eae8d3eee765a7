/*
 * Wraps one dlopen handle in a movable owner and keeps the path it was loaded from beside it.
 * Handle and path change together: loading lets go of the old library before trying the new one,
 * so a failed load leaves the object empty. Addresses looked up here must not be used once the
 * handle is closed.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

namespace platform {
namespace {

// A path with a slash, so the loader opens exactly that file and never searches its library path for a bare name.
std::string loaderPath(const std::filesystem::path& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path.string() : absolute.lexically_normal().string();
}

}  // namespace

Library::~Library() {
  unload();
}

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {
  // A moved-from path may still hold text; clearing it keeps the path empty whenever the handle is
  // null.
  other.path_.clear();
}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Status Library::load(const std::filesystem::path& path) {
  unload();
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    return Status(kFileNotFound, "no such library: " + path.string());
  }
  void* handle = ::dlopen(loaderPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror forgets its message once read, so it is called a single time and the result tested
    // before use.
    const char* why = ::dlerror();
    return Status(kInvalidData, why != nullptr ? why : "cannot load " + path.string());
  }
  handle_ = handle;
  path_ = path;
  return Status::ok();
}

void Library::unload() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* Library::symbol(const std::string& name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name.c_str());
}

bool Library::isLoaded(const std::filesystem::path& path) {
  void* handle = ::dlopen(loaderPath(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // RTLD_NOLOAD still counts a reference; give it back.
  ::dlclose(handle);
  return true;
}

}  // namespace platform

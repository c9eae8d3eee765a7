#include "Tevrana/alerts/alert_plugin_titles.h"

#include <algorithm>
#include <system_error>

#include "shared/logs_store.h"
#include "shared/plugin_library.h"

namespace {

// One spelling per library file, so that a record's path and a scanned path meet.
std::string pathKey(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path.lexically_normal().string() : canonical.string();
}

}  // namespace

AlertPluginTitles::Scan AlertPluginTitles::loadPluginTitles(const std::filesystem::path& root) {
  pluginByAnalyzer_.clear();
  Scan scan;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root / "Plugins", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".so") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string key = pathKey(file);
    const std::string name = file.filename().string();
    if (auto known = titleByPath_.find(key); known != titleByPath_.end()) {
      scan.titles.push_back(known->second);
      continue;
    }
    PluginLibrary library;
    if (!library.load(file).isOk()) {
      scan.errors.push_back("can't load plugin " + name);
      continue;
    }
    if (library.exports().getModuleTitle == nullptr) {
      scan.errors.push_back("plugin" + name +
                            "doesn't have required interface, missed:  const string& getModuleTitle()");
      continue;
    }
    std::string title;
    try {
      title = library.exports().getModuleTitle();
    } catch (...) {
      // A plug-in that throws out of an export is as unreadable as one that lacks it.
      scan.errors.push_back("can't load plugin " + name);
      continue;
    }
    titleByPath_[key] = title;
    scan.titles.push_back(title);
  }
  return scan;
}

std::string AlertPluginTitles::titleOfAnalyzer(const std::string& log, const std::string& analyzer) {
  const auto id = std::make_pair(log, analyzer);
  auto cached = pluginByAnalyzer_.find(id);
  if (cached == pluginByAnalyzer_.end()) {
    std::string path;
    int result = 0;
    const auto& records = getAnalyzerRecords(log, &result);
    for (const auto& record : records) {
      if (record.title == analyzer) {
        path = pathKey(record.pluginFileName);
        break;
      }
    }
    // Unknown analyzers are kept too, so a rebuild does not read the registry once per message of them.
    cached = pluginByAnalyzer_.emplace(id, path).first;
  }
  auto title = titleByPath_.find(cached->second);
  return title == titleByPath_.end() ? std::string() : title->second;
}

// The plug-in titles the alert view's filters need: the title of every plug-in library of the root folder's
// Plugins (read once per library path and kept), and the plug-in behind an analyzer of a log (looked up in the
// analyzer's record and kept until the next scan, so a deleted and re-made analyzer is seen afresh).
//
// A title is read through PluginLibrary's getModuleTitle, which takes no lock, so the window thread never waits
// behind a training thread's install of the same library; a library already read is not loaded again.
// Used by the window thread only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

class AlertPluginTitles {
 public:
  struct Scan {
    std::vector<std::string> titles;  // the plug-ins' titles in file-name order
    std::vector<std::string> errors;  // one text per library that could not be read, for a message box "Error"
  };

  // Reads the titles of every "*.so" in root/Plugins (a library read before is taken from the cache). Forgets the
  // analyzers' plug-ins looked up so far.
  Scan loadPluginTitles(const std::filesystem::path& root);

  // The title of the plug-in of analyzer `analyzer` of log `log`: "" when it has no record or its library is not
  // among those scanned.
  std::string titleOfAnalyzer(const std::string& log, const std::string& analyzer);

 private:
  std::map<std::string, std::string> titleByPath_;
  std::map<std::pair<std::string, std::string>, std::string> pluginByAnalyzer_;
};

#include "Tevrana/app/tevrana_app.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/services/service_control_parts.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/unique_fd.h"
#include "shared/registry_store.h"
#include "ui/application_setup.h"
#include "ui/icons.h"
#include "ui/message_box.h"

PanelSettings& panelSettings() {
  static PanelSettings settings;
  return settings;
}

platform::Library& notificationLibrary() {
  static platform::Library library;
  return library;
}

bool PlatformStartupEnvironment::isAdministrator() {
  return platform::isAdministrator();
}

bool PlatformStartupEnvironment::acquireInstanceLock() {
  static platform::InstanceLock lock;  // held until the process ends
  return lock.acquire("Tevrana NotMoreThanOneInstance").isOk();
}

namespace {

const std::string kRootValue = std::string(optionsRootKey) + "\\rootDirectory";

// Reads rootDirectory into *root. Returns true with *missing set when there is no value (or an empty or relative one)
// to keep; false with *failure saying why when the value is there but unusable or the registry cannot be read.
bool readRootDirectory(std::filesystem::path* root, bool* missing, std::string* failure) {
  auto& registry = platform::Registry::local();
  *missing = false;
  platform::Value value;
  std::size_t needed = 0;
  const platform::Status status = registry.queryValueSized(optionsRootKey, "rootDirectory", platform::ValueType::String,
                                                           kMaxRootDirectoryBytes, &value, &needed);
  if (status.code() == platform::kFileNotFound) {
    *missing = true;
    return true;
  }
  if (status.code() == platform::kUnsupportedType) {
    *failure = "The registry value " + kRootValue + " is not a text value; set it to the root folder of Tevrana.";
    return false;
  }
  if (status.code() == platform::kMoreData) {
    *failure = "The registry value " + kRootValue + " is longer than " + std::to_string(kMaxRootDirectoryBytes - 1) +
               " characters; set it to the root folder of Tevrana.";
    return false;
  }
  if (!status.isOk()) {
    *failure = "Cannot read the registry value " + kRootValue + ": " + status.toString();
    return false;
  }
  std::string text(value.data.begin(), value.data.end());
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  // A relative root counts as missing everywhere (it would mean whatever folder each process works in), so the
  // default replaces it here as it would replace no value.
  if (text.empty() || !std::filesystem::path(text).is_absolute()) {
    *missing = true;
    return true;
  }
  *root = text;
  return true;
}

}  // namespace

StartupOutcome prepareStartup(StartupEnvironment& environment, const std::filesystem::path& defaultRoot) {
  StartupOutcome outcome;
  if (!environment.isAdministrator()) {
    outcome.exitCode = kNotAdministrator;
    outcome.message = "You must have administrative privileges to run Tevrana.";
    return outcome;
  }
  if (!environment.acquireInstanceLock()) {
    outcome.exitCode = kAnotherInstance;
    outcome.message = "Another instance of Tevrana is already running.";
    return outcome;
  }
  bool missing = false;
  std::string failure;
  if (!readRootDirectory(&outcome.settings.rootDirectory, &missing, &failure)) {
    outcome.exitCode = kSetupFailed;
    outcome.message = failure;
    return outcome;
  }
  if (missing) {
    outcome.settings.rootDirectory = defaultRoot;
    setStringOption("", "rootDirectory", defaultRoot.string());  // a failed write-back changes nothing here
  }
  outcome.settings.whiteBackgroundStyle = (dwordOptionOrDefault("", "whiteBackgroundStyle", 1) & 0xFF) != 0;
  return outcome;
}

int emptyTemporaryFolder(const std::filesystem::path& root) {
  if (!root.is_absolute()) return 0;
  const std::filesystem::path folder = root / "Temporary";
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return 0;
  // The listing runs on a duplicate so that the unlinks go through the descriptor we checked.
  platform::UniqueFd listed(::dup(dir.get()));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (listing == nullptr) return 0;
  listed.release();  // closedir closes it
  int deleted = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++deleted;
  }
  ::closedir(listing);
  return deleted;
}

void loadNotificationLibrary(const std::filesystem::path& root) {
  if (root.is_absolute()) notificationLibrary().load(root / "Pellora.so");
}

int runTevrana(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing a modeless dialog must never end the program; closing the frame does.
  ui::setUpApplication(app, {"Tevrana", ui::icon(ui::IconKind::Application), false});

  PlatformStartupEnvironment environment;
  const std::filesystem::path defaultRoot = platform::selfExecutablePath().parent_path();
  StartupOutcome outcome = prepareStartup(environment, defaultRoot);
  if (outcome.exitCode != kStartupOk) {
    ui::showMessageBox(ui::applicationCaption(), outcome.message, ui::MessageButtons::Ok,
                       outcome.exitCode == kSetupFailed ? ui::MessageIcon::Error : ui::MessageIcon::Warning);
    return outcome.exitCode;
  }
  panelSettings() = outcome.settings;
  const std::filesystem::path root = outcome.settings.rootDirectory;

  // The library is loaded before the frame, whose first build of the tree syncs the services and activates the
  // warning system through it; loaded later, that first activation would reach nothing.
  loadNotificationLibrary(root);
  panelServiceControl().setActivateWarningSystem([] {
    using Activate = int (*)();
    if (auto activate = notificationLibrary().function<Activate>("ActivateWarningSystem")) activate();
  });

  PanelParts parts;
  MainFrame::Options options;
  options.rootDirectory = root;
  options.launchUpdaterDialog = [] {
    using Launch = int (*)();
    if (auto launch = notificationLibrary().function<Launch>("LaunchUpdaterDialog")) launch();
  };
  auto frame = std::make_unique<MainFrame>(parts, std::move(options));

  emptyTemporaryFolder(root);
  if (frame->showAtStart()) frame->show();

  if (std::getenv("TEVRANA_QUIT_AFTER_SHOWN") != nullptr) {
    QTimer::singleShot(0, &app, [&app] { app.quit(); });
  }
  const int code = app.exec();
  frame.reset();
  return code;
}

/*
 * Renders registered scenes to PNG files, one after another, each against a temporary machine of
 * its own. Registrars fill the scene table during static initialisation; runScreenshotScenes then
 * reads the command line, makes the application and passes each chosen scene to renderScene. The
 * environment variable for the machine directory and the message boxes in force are process-wide,
 * so two scenes must never overlap. A failed scene is counted and the run goes on.
 */
#include "ui/screenshot.h"

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>

#include "platform/registry.h"
#include "shared/alert_file.h"
#include "shared/alert_message.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "ui/application_setup.h"
#include "ui/icons.h"
#include "ui/message_box.h"

namespace ui {
namespace {

// A function-local static is built on first use, so registrars in other source files can add to it
// whatever order static initialisation takes. The map's sorting gives the scenes their name order.
std::map<std::string, SceneFunction>& sceneTable() {
  static std::map<std::string, SceneFunction> table;
  return table;
}

void runEventsFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  // processEvents returns early when nothing is pending, so the loop keeps polling until the time
  // is up. Testing at the end guarantees at least one pass.
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (timer.elapsed() < milliseconds);
}

bool renderScene(const Scene& scene, const std::filesystem::path& output) {
  SceneMachine machine;
  if (!machine.ready()) {
    std::fprintf(stderr, "%s: cannot make the fixture machine\n", scene.name.c_str());
    return false;
  }
  // Installed before the scene is built, so a box asked for while the window is being constructed
  // is answered too.
  ScriptedMessageBoxes boxes;
  setMessageBoxes(&boxes);
  std::unique_ptr<QWidget> widget(scene.build(machine));
  bool ok = false;
  if (widget == nullptr) {
    std::fprintf(stderr, "%s: the scene built no window\n", scene.name.c_str());
  } else {
    // popup shows the menu without blocking, where exec would wait for a choice that nobody makes
    // here.
    if (auto* menu = qobject_cast<QMenu*>(widget.get())) {
      menu->popup(QPoint(0, 0));
    } else {
      // Qt sets WA_Resized on an explicit resize, which is how a size chosen by the scene is kept.
      // Otherwise each dimension of the hint is raised to the minimum: a hint of 300 by 20 gives
      // 300 by 32.
      if (!widget->testAttribute(Qt::WA_Resized)) widget->resize(widget->sizeHint().expandedTo(QSize(64, 32)));
      widget->show();
    }
    runEventsFor(150);
    const QPixmap image = widget->grab();
    ok = !image.isNull() && image.save(QString::fromStdString(output.string()), "PNG");
    if (!ok) std::fprintf(stderr, "%s: cannot write %s\n", scene.name.c_str(), output.c_str());
    widget->hide();
    // The window goes while the fixture machine and the scripted boxes still exist, because its
    // destructor may use either. The short event run after it lets calls queued by then finish
    // against them as well.
    widget.reset();
    runEventsFor(10);
  }
  // The pointer refers to a local object, so it must be withdrawn before this function returns.
  setMessageBoxes(nullptr);
  return ok;
}

}  // namespace

SceneMachine::SceneMachine() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tevrana-scene-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return;
  folder_ = buffer.data();
  std::error_code ec;
  std::filesystem::create_directories(machineDirectory(), ec);
  for (const char* sub : {"States", "Temporary", "Plugins", "Help"})
    std::filesystem::create_directories(root() / sub, ec);
  ::setenv("TEVRANA_MACHINE_DIR", machineDirectory().c_str(), 1);
  // These writes come after the environment variable is set, so that they go to this machine's
  // registry.
  ready_ = !ec && setStringOption("", "rootDirectory", root().string()) == 0 &&
           setDwordOption("", "whiteBackgroundStyle", 1) == 0;
}

SceneMachine::~SceneMachine() {
  ::unsetenv("TEVRANA_MACHINE_DIR");
  std::error_code ec;
  // The folder name is empty when mkdtemp failed, and then there is nothing to remove. The
  // error_code form keeps a filesystem error from being thrown out of the destructor.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

int SceneMachine::addLog(const std::string& title, const std::vector<std::string>& counterTitles) {
  int result = -1;
  ::addLog(title, counterTitles, &result);
  return result;
}

int SceneMachine::addAlert(const AlertMessage& message) {
  return appendAlert(alertFile(), message) == 0 ? 0 : -1;
}

SceneRegistrar::SceneRegistrar(const char* name, SceneFunction build) {
  sceneTable()[name] = build;
}

std::vector<Scene> registeredScenes() {
  std::vector<Scene> scenes;
  for (const auto& [name, build] : sceneTable()) scenes.push_back({name, build});
  return scenes;
}

int runScreenshotScenes(int argc, char** argv) {
  bool list = false;
  std::vector<std::string> only;
  std::string output;
  // "--only a --only b out" selects a and b and writes to out. A trailing --only without a name,
  // an unknown option or a second folder ends in the usage message.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--only" && i + 1 < argc) {
      only.push_back(argv[++i]);
    } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
      output = arg;
    } else {
      std::fprintf(stderr, "usage: %s [--list] [--only NAME]... OUTPUT_FOLDER\n", argv[0]);
      return 2;
    }
  }
  if (list) {
    // Listing needs no application object, so it returns before one is made.
    for (const auto& scene : registeredScenes()) std::printf("%s\n", scene.name.c_str());
    return 0;
  }
  if (output.empty()) {
    std::fprintf(stderr, "usage: %s [--list] [--only NAME]... OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // Qt chooses its platform plugin while QApplication is constructed, so this must come first. An
  // empty variable counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setUpApplication(app, {"Tevrana", icon(IconKind::Application), false});
  std::error_code ec;
  std::filesystem::create_directories(output, ec);
  int failed = 0;
  int rendered = 0;
  for (const auto& scene : registeredScenes()) {
    if (!only.empty() && std::find(only.begin(), only.end(), scene.name) == only.end()) continue;
    const auto file = std::filesystem::path(output) / (scene.name + ".png");
    if (renderScene(scene, file)) {
      ++rendered;
      std::printf("%s\n", file.c_str());
    } else {
      ++failed;
    }
  }
  // A misspelt name matches nothing in the loop above, so it is reported here and makes the exit
  // code 1 even if other scenes rendered.
  for (const auto& name : only) {
    if (sceneTable().count(name) == 0) {
      std::fprintf(stderr, "%s: no such scene\n", name.c_str());
      ++failed;
    }
  }
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

}  // namespace ui

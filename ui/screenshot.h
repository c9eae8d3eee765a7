// Screenshots of every window of the system: each window's owner registers scenes, and the program
// `tevrana_screenshots` (scripts/screenshots) renders them all offscreen into build/screenshots/<name>.png, which a
// test checks and people look at.
//
// How to write a scene. Add a file of your own, tests/screenshots/<you>_scenes.cpp (every .cpp there is built
// into the program; never edit another's file), and register each scene with the macro:
//
//   #include "ui/screenshot.h"
//   #include "vantelo/collector_dialog.h"
//
//   TEVRANA_SCREENSHOT_SCENE(vantelo_collector_dialog) {
//     scene.addLog("Processor", {"Processor::% Processor Time"});  // fill the fixture machine first
//     auto* dialog = new CollectorDialog();                        // build the window; do not show or exec it
//     dialog->resize(640, 480);                                    // optional; else its size hint is used
//     return dialog;                                               // the program takes ownership
//   }
//
// The contract:
// - The macro's argument is a C++ identifier unique in the program: the image is <out>/<name>.png. Start it with
//   your folder or window ("panel_", "vantelo_", "notify_" ...). The body is the function
//   `QWidget* (ui::SceneMachine& scene)`.
// - Before the body runs: a QApplication exists on the offscreen platform, set up by ui::setUpApplication (C
//   numbers, Fusion, the name "Tevrana", quitOnLastWindowClosed false); `scene` is a fresh fixture machine
//   (below) with TEVRANA_MACHINE_DIR pointing at its registry; message boxes are answered by a
//   ui::ScriptedMessageBoxes with each box's default answer and never shown.
// - Return a top-level widget (no parent), not yet shown. The program resizes it to its size hint unless the body
//   resized it, shows it, lets queued calls and 0 ms timers run (about 150 ms of events), renders it with
//   QWidget::grab, deletes it and then removes the fixture machine. Whatever the window needs must be owned by it
//   (children, or objects parented to it). A QMenu is popped up at (0, 0) and rendered the same way.
// - Return nullptr when the scene cannot be built: the program reports it and exits with 1.
// - Scenes run one at a time on the window thread, in name order. A scene that sets process-wide values (the
//   control panel's root directory and switches) sets all it relies on itself; it cannot rely on another scene.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QWidget;
class AlertMessage;

namespace ui {

// A machine of its own for one scene: a temporary folder with the machine directory (registry) and a root
// directory holding States, Temporary, Plugins and Help; the product key holds rootDirectory = root() and
// whiteBackgroundStyle = 1. Everything goes when the object goes, and TEVRANA_MACHINE_DIR is unset again.
class SceneMachine {
 public:
  SceneMachine();
  ~SceneMachine();
  SceneMachine(const SceneMachine&) = delete;
  SceneMachine& operator=(const SceneMachine&) = delete;

  // False when the folders or the registry could not be made (the scene then fails).
  bool ready() const { return ready_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path machineDirectory() const { return folder_ / "machine"; }
  std::filesystem::path root() const { return folder_ / "root"; }
  // <root>/alertmessages, the file addAlert appends to.
  std::filesystem::path alertFile() const { return root() / "alertmessages"; }
  // <root>/cbuffer, where a scene that needs a collector buffer writes one (with the buffer module).
  std::filesystem::path bufferFile() const { return root() / "cbuffer"; }

  // Adds a log of these counter titles ("Object::Counter") to the store. Returns the store's result (0 added).
  int addLog(const std::string& title, const std::vector<std::string>& counterTitles);
  // Appends one alert record to alertFile(). Returns 0, or -1 when it cannot be written.
  int addAlert(const AlertMessage& message);

 private:
  std::filesystem::path folder_;
  bool ready_ = false;
};

using SceneFunction = QWidget* (*)(SceneMachine& scene);

struct Scene {
  std::string name;
  SceneFunction build = nullptr;
};

// Registers a scene at static initialisation; used by the macro.
struct SceneRegistrar {
  SceneRegistrar(const char* name, SceneFunction build);
};

// Every registered scene, in name order.
std::vector<Scene> registeredScenes();

// The program: `tevrana_screenshots [--list] [--only NAME]... OUTPUT_FOLDER`. Renders every scene (or the named
// ones) into OUTPUT_FOLDER/<name>.png, or with --list prints the names, one per line. Returns 0 when every scene
// rendered, 1 when one failed, 2 for a bad command line. Makes the QApplication itself (offscreen unless
// QT_QPA_PLATFORM says otherwise).
int runScreenshotScenes(int argc, char** argv);

}  // namespace ui

#define TEVRANA_SCREENSHOT_SCENE(name)                                                         \
  static QWidget* tevranaScene_##name(::ui::SceneMachine& scene);                              \
  static const ::ui::SceneRegistrar tevranaSceneRegistrar_##name(#name, &tevranaScene_##name); \
  static QWidget* tevranaScene_##name([[maybe_unused]] ::ui::SceneMachine& scene)

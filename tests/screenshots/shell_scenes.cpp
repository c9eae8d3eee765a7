// Scenes of the control panel's shell: the main frame, each popup of the menu bar, menu 176 and the about box.
#include <QMenu>
#include <QMenuBar>

#include "Tevrana/command_menus.h"
#include "Tevrana/main_frame.h"
#include "Tevrana/panel_parts.h"
#include "ui/screenshot.h"

namespace {

// A frame on the scene's machine with the real parts; the parts live as long as the frame.
MainFrame* makeFrame(ui::SceneMachine& scene) {
  auto* parts = new PanelParts();
  MainFrame::Options options;
  options.rootDirectory = scene.root();
  options.makeTray = [] { return std::unique_ptr<TrayIcon>(); };
  options.quitOnClose = false;
  auto* frame = new MainFrame(*parts, options);
  QObject::connect(frame, &QObject::destroyed, [parts] { delete parts; });
  return frame;
}

// One popup of the frame's menus, rendered open; the frame goes with the menu.
QWidget* popupScene(ui::SceneMachine& scene, int position) {
  MainFrame* frame = makeFrame(scene);
  QMenu* menu = position < 0 ? frame->controlPanelItemMenu() : frame->menuBarPopup(position);
  QObject::connect(menu, &QObject::destroyed, frame, &QObject::deleteLater);
  return menu;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(panel_main_frame) {
  scene.addLog("Processor", {"Processor::% Processor Time", "Processor::Interrupts/sec"});
  MainFrame* frame = makeFrame(scene);
  frame->resize(1000, 640);
  return frame;
}

TEVRANA_SCREENSHOT_SCENE(panel_menu_logs) {
  return popupScene(scene, kLogsPopup);
}
TEVRANA_SCREENSHOT_SCENE(panel_menu_analyzers) {
  return popupScene(scene, kAnalyzersPopup);
}
TEVRANA_SCREENSHOT_SCENE(panel_menu_training) {
  return popupScene(scene, kTrainingPopup);
}
TEVRANA_SCREENSHOT_SCENE(panel_menu_messages) {
  return popupScene(scene, kMessagesPopup);
}
TEVRANA_SCREENSHOT_SCENE(panel_menu_control_panel) {
  return popupScene(scene, kControlPanelPopup);
}
TEVRANA_SCREENSHOT_SCENE(panel_menu_help) {
  return popupScene(scene, kHelpPopup);
}
TEVRANA_SCREENSHOT_SCENE(panel_menu_176) {
  return popupScene(scene, -1);
}

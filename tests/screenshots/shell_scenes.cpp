// Scenes of the control panel's shell: the main frame, each popup of the menu bar, menu 176, the about box and the
// look of its tooltips.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>

#include "Tevrana/app/about_dialog.h"
#include "Tevrana/app/caption_button.h"
#include "Tevrana/app/command_menus.h"
#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/app/tevrana_app.h"
#include "Tevrana/tree/tree_model.h"
#include "shared/alert_message.h"
#include "ui/icons.h"
#include "ui/screenshot.h"
#include "ui/tooltip_look.h"
#include "ui/white_background.h"

namespace {

// A frame on the scene's machine with the real parts; the parts live as long as the frame.
MainFrame* makeFrame(ui::SceneMachine& scene) {
  // The frame takes the parts by reference, so they are allocated here and must not go before it.
  auto* parts = new PanelParts();
  MainFrame::Options options;
  options.rootDirectory = scene.root();
  // An empty pointer leaves the frame without a tray icon, so a scene needs no system tray.
  options.makeTray = [] { return std::unique_ptr<TrayIcon>(); };
  // Many scenes run in one process, so closing one frame must not end the program.
  options.quitOnClose = false;
  auto* frame = new MainFrame(*parts, options);
  // destroyed comes from the QObject base destructor, after the frame's own destructor has
  // finished, so the frame can still use its parts while it is torn down.
  QObject::connect(frame, &QObject::destroyed, [parts] { delete parts; });
  return frame;
}

// One popup of the frame's menus, rendered open; the frame goes with the menu.
QWidget* popupScene(ui::SceneMachine& scene, int position) {
  MainFrame* frame = makeFrame(scene);
  // A negative position is no place in the menu bar and stands for the control panel item's own
  // menu. The k...Popup constants therefore have to be zero or more.
  QMenu* menu = position < 0 ? frame->controlPanelItemMenu() : frame->menuBarPopup(position);
  // deleteLater puts the frame's deletion off until the event loop runs, so the frame is not torn
  // down from inside the menu's destructor.
  QObject::connect(menu, &QObject::destroyed, frame, &QObject::deleteLater);
  return menu;
}

}  // namespace

TEVRANA_SCREENSHOT_SCENE(panel_main_frame) {
  scene.addLog("Processor", {"Processor::% Processor Time", "Processor::Interrupts/sec"});
  scene.addLog("Memory", {"Memory::Available MBytes", "Memory::Pages/sec"});
  // Levels are kept as int in the table and narrowed to 8 bits when the alert is built; 1 to 3
  // fit.
  const struct {
    int level;
    const char* log;
    const char* analyzer;
    const char* description;
  } alerts[] = {{3, "Processor", "Processor rules", "Interrupts/sec is high while % Processor Time is low"},
                {1, "Memory", "Memory rules", "Pages/sec is high while Available MBytes is normal"},
                {2, "Processor", "Processor rules", "% Processor Time is high at night"}};
  for (const auto& a : alerts) {
    scene.addAlert(AlertMessage(static_cast<std::uint8_t>(a.level), a.log, a.analyzer, a.description));
  }
  // The root folder is set in two places, the panel's shared settings here and the frame's options
  // in makeFrame. This one is set before the frame is built, so that its parts do not start with
  // another scene's folder.
  panelSettings().rootDirectory = scene.root();
  MainFrame* frame = makeFrame(scene);
  frame->resize(1200, 680);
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
// The -1 selects the negative branch of popupScene.
TEVRANA_SCREENSHOT_SCENE(panel_menu_176) {
  return popupScene(scene, -1);
}

TEVRANA_SCREENSHOT_SCENE(panel_about_box) {
  return new CAboutDlg(true);
}

TEVRANA_SCREENSHOT_SCENE(panel_caption_button) {
  auto* button = new CNetButton();
  button->setText("Training wizard\tStep 1 of 4");
  button->resize(420, 22);
  return button;
}

// Every icon the panel draws, at the tray's and the tree's sizes, on the white background the panel uses.
TEVRANA_SCREENSHOT_SCENE(panel_icons) {
  auto* sheet = new QWidget();
  auto* grid = new QGridLayout(sheet);
  // The list is written by hand: a new icon kind appears on the sheet only once it is added here.
  const ui::IconKind kinds[] = {ui::IconKind::Application,  ui::IconKind::Alert,    ui::IconKind::ControlPanel,
                                ui::IconKind::Messages,     ui::IconKind::Log,      ui::IconKind::Analyzer,
                                ui::IconKind::Collecting,   ui::IconKind::Analysis, ui::IconKind::Notification,
                                ui::IconKind::Configuration};
  int column = 0;
  for (ui::IconKind kind : kinds) {
    // Each kind fills one column from the top, one row per size, so ten kinds in four sizes give
    // 40 labels. The alert icon at 32 pixels, for example, lands in row 2, column 1.
    int row = 0;
    for (int size : {16, 22, 32, 64}) {
      // The sheet is the parent, so deleting it frees the labels as well.
      auto* label = new QLabel(sheet);
      label->setPixmap(ui::iconPixmap(kind, size));
      label->setAlignment(Qt::AlignCenter);
      grid->addWidget(label, row++, column);
    }
    ++column;
  }
  ui::applyWhiteBackground(sheet, true);
  return sheet;
}

// A tip as the panel shows it (the Control Panel root's), drawn by the style with the look: Qt's own tip window.
TEVRANA_SCREENSHOT_SCENE(panel_tooltip) {
  QWidget window;
  ui::useTooltipLook(&window);
  QToolTip::showText(QPoint(0, 0), tree_texts::controlPanelTip);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
  }
  return nullptr;
}

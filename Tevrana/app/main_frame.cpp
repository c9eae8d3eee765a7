/*
 * Builds the panel's window, then carries it through tray clicks, minimising and closing. The
 * constructor completes the options, wires command routing to the menus, places the tree and the
 * messages view, applies the stored layout and only then decides whether to start hidden. From
 * there hiddenInTray_ steers both the tray click and the tip, and modeless windows are hidden and
 * shown along with the frame. closeEvent stores the layout for the next start and sets closed_,
 * after which tray updates do nothing.
 */
#include "Tevrana/app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolBar>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "Tevrana/app/about_dialog.h"
#include "Tevrana/app/child_frame.h"
#include "Tevrana/app/command_actions.h"
#include "Tevrana/app/explorer_bar.h"
#include "Tevrana/app/main_frame_logic.h"
#include "Tevrana/app/panel_parts.h"
#include "Tevrana/app/tevrana_app.h"
#include "platform/autostart.h"
#include "platform/process.h"
#include "shared/registry_store.h"
#include "ui/icons.h"

namespace {

class QtTrayIcon : public TrayIcon {
 public:
  QtTrayIcon() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      // Every press counts, the second of a double click too, as a press of the left button did on Windows.
      const bool press = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
      if (press && clicked) clicked();
    });
  }
  void show(const QIcon& icon, const QString& tip) override {
    icon_.setIcon(icon);
    icon_.setToolTip(tip);
    icon_.show();
  }
  void remove() override { icon_.hide(); }

 private:
  QSystemTrayIcon icon_;
};

std::unique_ptr<TrayIcon> defaultTray() {
  // The constructor asks once, so a tray that appears later is not picked up.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  return std::make_unique<QtTrayIcon>();
}

// The file begins with the uptime as a decimal number, so 5025.37 becomes 5025; if it cannot be
// read, seconds keeps 0 and 0 is returned.
std::uint64_t defaultUptime() {
  std::ifstream in("/proc/uptime");
  double seconds = 0;
  in >> seconds;
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

int explorerBarWidthOption() {
  std::uint32_t width = 0;
  if (getDwordOption(ui::interfaceSubkey, "explorerBarWidth", &width) < 0) return 300;
  // Read back as signed, a stored 0xFFFFFFFF is -1 and gives 300 like a missing value.
  const int w = static_cast<int>(static_cast<std::int32_t>(width));
  return w > 0 ? w : 300;
}

}  // namespace

const ui::GeometryValueNames& mainFrameGeometryNames() {
  static const ui::GeometryValueNames names{"frameLeftCoord", "frameTopCoord", "frameRightCoord", "frameBottomCoord"};
  return names;
}

// Keeps parts by reference, so it must outlive the frame, which still calls into it while closing.
MainFrame::MainFrame(PanelParts& parts, Options options, QWidget* parent)
    : QMainWindow(parent), parts_(parts), options_(std::move(options)) {
  setObjectName("mainFrame");
  setWindowTitle("Tevrana");
  setWindowIcon(ui::icon(ui::IconKind::Application));
  // Calling an empty std::function throws, so these three are filled before the constructor uses
  // them below.
  if (!options_.makeTray) options_.makeTray = defaultTray;
  if (!options_.autostartConfigured) options_.autostartConfigured = platform::autostartConfigured;
  if (!options_.uptimeSeconds) options_.uptimeSeconds = defaultUptime;

  CommandRouting::Environment environment;
  environment.rootDirectory = options_.rootDirectory;
  environment.startProgram = [](const std::filesystem::path& program) { platform::startDetached({program.string()}); };
  // An empty string means success. A failure without a message must therefore not return its empty
  // text: code 2 becomes "error 2".
  environment.openDocument = [](const std::filesystem::path& document) {
    const platform::Status opened = platform::openDocument(document);
    if (opened.isOk()) return std::string();
    return opened.message().empty() ? "error " + std::to_string(opened.code()) : opened.message();
  };
  environment.launchUpdaterDialog = options_.launchUpdaterDialog;
  environment.showAbout = [this] {
    CAboutDlg about(panelSettings().whiteBackgroundStyle, this);
    about.exec();
  };
  routing_ = std::make_unique<CommandRouting>(parts_, std::move(environment));
  actions_ = new CommandActions(*routing_, this);
  actions_->fillMenuBar(menuBar());

  // The toolbar band is there for the look of the frame; it carries no buttons.
  toolBar_ = addToolBar("Toolbar");
  toolBar_->setObjectName("toolbar");
  // Moved within the frame only: a floating band could be closed, and nothing would bring it back.
  toolBar_->setFloatable(false);

  explorer_ = new ExplorerBar(this);
  explorerWidth_ = explorerBarWidthOption();
  addDockWidget(Qt::LeftDockWidgetArea, explorer_);
  child_ = new ChildFrame(this);
  setCentralWidget(child_);

  // Whether this start follows an earlier launch is known before the tree's first build counts this one.
  std::uint32_t launchNumber = 0;
  const bool launchedBefore = getDwordOption(ui::interfaceSubkey, "launchNumber", &launchNumber) >= 0;
  if (options_.installParts) installPanelParts(parts_, *this);
  placeParts();

  if (!ui::applyStoredGeometry(this, mainFrameGeometryNames())) resize(1000, 700);
  resizeDocks({explorer_}, {explorerWidth_}, Qt::Horizontal);

  // Changing a window flag hides a window already on screen, so this is done before the first
  // show.
  if (dwordOptionOrDefault("", "alwaysOnTop", 0) != 0) setWindowFlag(Qt::WindowStaysOnTopHint, true);

  tray_ = options_.makeTray();
  if (tray_) tray_->clicked = [this] { onTrayClicked(); };
  // Needs tray_ set, because a frame without a tray is never started hidden. The update after it
  // puts the icon up on an ordinary start too.
  startHiddenAfterBoot(launchedBefore);
  updateTrayIcon(true);
}

MainFrame::~MainFrame() = default;

void MainFrame::placeParts() {
  explorer_->setTreeWidget(parts_.tree().widget());
  child_->setView(parts_.messagesView().widget());
  const int viewMinimum = parts_.messagesView().minimumWidth();
  if (viewMinimum > 0) child_->setMinimumWidth(viewMinimum);
}

void MainFrame::startHiddenAfterBoot(bool launchedBefore) {
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  // The very first launch shows the frame whatever else holds.
  if (options_.autostartConfigured() && launchedBefore) {
    std::uint32_t lastBoot = 0;
    const bool lastBootRead = getDwordOption(ui::interfaceSubkey, "lastBootTime", &lastBoot) >= 0;
    const bool first =
        firstStartSinceBoot(true, true, lastBootRead ? std::optional<std::uint32_t>(lastBoot) : std::nullopt, now,
                            options_.uptimeSeconds());
    // Without a tray there is nowhere to be hidden in: the frame shows as on any other start.
    if (first && tray_) {
      // hiddenInTray_ is still false, so for a frame that is not minimised this takes the hiding
      // branch.
      onTrayClicked();
      showAtStart_ = false;
    }
  }
  // Holds the time of this start, not of the boot, and is written on every start. Booted at 1000
  // and started at 1060, 1060 is stored; a restart at 5000 finds the boot time 1000 not later than
  // it and shows the frame.
  setDwordOption(ui::interfaceSubkey, "lastBootTime", static_cast<std::uint32_t>(now));
}

void MainFrame::updateTrayIcon(bool quiet, bool noAlertsTip) {
  if (QThread::currentThread() != thread()) {
    // Only the two arguments travel; hiddenInTray_ and the message count are read when the queued
    // call runs on the window thread.
    QMetaObject::invokeMethod(
        this, [this, quiet, noAlertsTip] { applyTrayLook(quiet, noAlertsTip); }, Qt::QueuedConnection);
    return;
  }
  applyTrayLook(quiet, noAlertsTip);
}

void MainFrame::applyTrayLook(bool quiet, bool noAlertsTip) {
  // A queued update may arrive after the close, when the view has been closed and tray_ is gone.
  if (closed_) return;
  const TrayLook look = trayLook(quiet, noAlertsTip, hiddenInTray_, parts_.messagesView().newMessageCount());
  trayTip_ = QString::fromStdString(look.tip);
  trayAlert_ = look.image == TrayImage::Alert;
  if (tray_) tray_->show(ui::icon(trayAlert_ ? ui::IconKind::Alert : ui::IconKind::Application), trayTip_);
}

void MainFrame::onTrayClicked() {
  switch (trayClickAction(hiddenInTray_, isMinimized(), tray_ != nullptr)) {
    case TrayClick::Restore:
      hiddenInTray_ = false;
      parts_.messagesView().resetNewMessageCount();
      showNormal();
      raise();
      activateWindow();
      showShownModelessWindows();
      break;
    case TrayClick::HideIntoTray:
      hiddenInTray_ = true;
      hide();
      hideModelessWindows(false);
      break;
    case TrayClick::Nothing:
      break;
  }
  // Runs after each outcome, so a click also takes the alert image down. It reads the flag just
  // changed: the tip is "Tevrana : no alert messages" after hiding and "Tevrana" after restoring.
  updateTrayIcon(true);
}

void MainFrame::hideModelessWindows(bool onlyShown) {
  for (ModelessWindowPort* modeless : parts_.modelessWindows()) {
    QWidget* window = modeless->window();
    // A port may have no window. Hiding with onlyShown false also reaches windows whose shown flag
    // is not set; showShownModelessWindows brings back only those with it.
    if (window != nullptr && (!onlyShown || modeless->shownFlag())) window->hide();
  }
}

void MainFrame::showShownModelessWindows() {
  for (ModelessWindowPort* modeless : parts_.modelessWindows()) {
    QWidget* window = modeless->window();
    if (window != nullptr && modeless->shownFlag()) window->show();
  }
}

void MainFrame::requestRefreshMessages() {
  // Queued even from the window thread, so the caller returns before the messages are read again.
  QMetaObject::invokeMethod(
      this, [this] { parts_.messagesView().refreshMessages(); }, Qt::QueuedConnection);
}

QMenu* MainFrame::createPopupMenu() {
  // The frame's bars stay: there is no menu to hide them.
  return nullptr;
}

QMenu* MainFrame::menuBarPopup(int position) const {
  return actions_->menuBarPopup(position);
}
QMenu* MainFrame::controlPanelItemMenu() const {
  return actions_->controlPanelItemMenu();
}

void MainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  // Only crossing into or out of the minimised state counts; going from normal to maximised
  // changes nothing here.
  if (isMinimized() && !(old & Qt::WindowMinimized)) {
    hideModelessWindows(true);
  } else if (!isMinimized() && (old & Qt::WindowMinimized)) {
    showShownModelessWindows();
  }
}

void MainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Once only, so a later show, as after a stay in the tray, keeps the width the user has dragged.
  // The flag also tells closeEvent that the dock's own width is worth storing.
  if (!explorerWidthApplied_) {
    explorerWidthApplied_ = true;
    resizeDocks({explorer_}, {explorerWidth_}, Qt::Horizontal);
  }
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // A repeated close is accepted without stopping or storing anything again.
  if (closed_) {
    event->accept();
    return;
  }
  parts_.monitor().stopMonitor();
  if (tray_) tray_->remove();
  parts_.controlPanel().continueEnabledServices();
  const PanelTreePort& tree = parts_.tree();
  setDwordOption(ui::interfaceSubkey, "controlPanelRootExpand", tree.isExpanded(TreeItem::ControlPanelRoot) ? 1 : 0);
  setDwordOption(ui::interfaceSubkey, "analyzerRootExpand", tree.isExpanded(TreeItem::AnalyzersRoot) ? 1 : 0);
  setDwordOption(ui::interfaceSubkey, "currentJobsRootExpand", tree.isExpanded(TreeItem::JobsRoot) ? 1 : 0);
  setDwordOption(ui::interfaceSubkey, "logRootExpand", tree.isExpanded(TreeItem::LogsRoot) ? 1 : 0);
  ui::storeWindowGeometry(this, mainFrameGeometryNames());
  hideModelessWindows(false);
  parts_.messagesView().closeView();
  // A frame that was never shown (kept in the tray since its start) has no width of its own to keep.
  const int width = explorerWidthApplied_ && explorer_->width() > 0 ? explorer_->width() : explorerWidth_;
  setDwordOption(ui::interfaceSubkey, "explorerBarWidth", static_cast<std::uint32_t>(width));
  closed_ = true;
  tray_.reset();
  event->accept();
  if (options_.quitOnClose) QCoreApplication::quit();
}

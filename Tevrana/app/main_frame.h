// CMainFrame: the control panel's top-level window. The menu bar of menu 128, an empty toolbar, the explorer bar
// with the control-panel tree docked at the left, the child frame with the alert messages view in the centre, and
// the tray icon with its two images and tips. It hides into and restores from the tray, hides and shows the open
// modeless windows with itself, keeps its geometry, the explorer bar's width and the tree's expansion in the
// registry, and on closing stops the monitor and lets the services continue before the program ends.
//
// Window thread only, except updateTrayIcon, which any thread may call (it is carried out on the window thread,
// one update after the other).
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Tevrana/app/command_routing.h"
#include "ui/window_geometry.h"

class ChildFrame;
class CommandActions;
class ExplorerBar;
class PanelParts;
class QMenu;
class QToolBar;

// The tray icon, behind an interface so the frame runs without a tray and tests give it one.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shows the icon (the first call adds it) with this tip.
  virtual void show(const QIcon& icon, const QString& tip) = 0;
  // Takes the icon out of the tray.
  virtual void remove() = 0;
  // Called on a click of the icon; set by the frame.
  std::function<void()> clicked;
};

// The stored frame rectangle's value names.
const ui::GeometryValueNames& mainFrameGeometryNames();

class MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path rootDirectory;
    // Make the real parts through installPanelParts (tests give their fakes in PanelParts instead).
    bool installParts = true;
    // The tray icon; the default makes a QSystemTrayIcon when the desktop has a tray, else none. Returning
    // nullptr means there is no tray: the frame then never hides into it.
    std::function<std::unique_ptr<TrayIcon>()> makeTray;
    // Whether the panel starts with the desktop session; the default looks for its autostart entry.
    std::function<bool()> autostartConfigured;
    // Seconds since the machine booted; the default reads /proc/uptime.
    std::function<std::uint64_t()> uptimeSeconds;
    // The notification library's configuration dialog; empty when the library or its export is missing.
    std::function<void()> launchUpdaterDialog;
    // Ends the program when the frame has closed (tests keep it running).
    bool quitOnClose = true;
  };

  MainFrame(PanelParts& parts, Options options, QWidget* parent = nullptr);
  ~MainFrame() override;

  // The tray icon's look: quiet (the normal icon, its tip by hiddenInTray or noAlertsTip) or the alert icon with
  // the new-message count.
  void updateTrayIcon(bool quiet, bool noAlertsTip = false);
  // What a click on the tray icon does (also run at start-up when the frame starts hidden in the tray).
  void onTrayClicked();
  bool hiddenInTray() const { return hiddenInTray_; }
  bool hasTray() const { return tray_ != nullptr; }
  // False when start-up decided to keep the frame hidden in the tray.
  bool showAtStart() const { return showAtStart_; }
  // The tray's current tip and whether the alert image is up (for the monitor and tests).
  QString trayTip() const { return trayTip_; }
  bool trayShowsAlert() const { return trayAlert_; }

  // Asks the alert messages view to re-read the alert file at once (queued to the window thread).
  void requestRefreshMessages();

  CommandRouting& routing() { return *routing_; }
  CommandActions& commandActions() { return *actions_; }
  QMenu* menuBarPopup(int position) const;
  QMenu* controlPanelItemMenu() const;
  ExplorerBar* explorerBar() const { return explorer_; }
  ChildFrame* childFrame() const { return child_; }
  QToolBar* toolBar() const { return toolBar_; }
  PanelParts& parts() const { return parts_; }
  // No menu of the frame's bars: they cannot be hidden.
  QMenu* createPopupMenu() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyTrayLook(bool quiet, bool noAlertsTip);
  void hideModelessWindows(bool onlyShown);
  void showShownModelessWindows();
  // `launchedBefore`: `launchNumber` could be read before this start's tree counted the launch.
  void startHiddenAfterBoot(bool launchedBefore);
  void placeParts();

  PanelParts& parts_;
  Options options_;
  std::unique_ptr<CommandRouting> routing_;
  CommandActions* actions_ = nullptr;
  ExplorerBar* explorer_ = nullptr;
  ChildFrame* child_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  bool hiddenInTray_ = false;
  bool showAtStart_ = true;
  bool closed_ = false;
  bool explorerWidthApplied_ = false;
  int explorerWidth_ = 300;
  QString trayTip_;
  bool trayAlert_ = false;
};

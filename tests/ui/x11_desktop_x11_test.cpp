// Our windows on a real X desktop, which the offscreen platform cannot show: a panel that reserves no room on the
// screen is found and left free, and a message box's caption is its title on the desktop as it stands, the empty
// one included (the platform would put the program's name there). Xvfb is the display, trayer the panel; each
// case makes its application object on that display. Skipped when Xvfb, trayer or xprop is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>
#include <memory>

#include "shared/test_support.h"
#include "shared/x11_session.h"
#include "ui/application_setup.h"
#include "ui/message_box.h"
#include "ui/window_geometry.h"
#include "ui/x11_desktop.h"

namespace {

class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xprop"}) {
      if (!testing_support::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    desktop_ = std::make_unique<testing_support::X11Session>(scratch_.path(), 1366, 768);
    ASSERT_TRUE(desktop_->ready());
    ::setenv("DISPLAY", desktop_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "x11_desktop_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ui::setUpApplication(*app_, {"Tevrana", QIcon(), false});
  }

  // The title the desktop shows for `window`: its _NET_WM_NAME.
  std::string desktopTitle(const QWidget& window) const {
    const auto property = desktop_->tool({"xprop", "-id", std::to_string(window.winId()), "_NET_WM_NAME"});
    // "_NET_WM_NAME(UTF8_STRING) = "Error"", or nothing after the equals sign for an empty title.
    const auto equals = property ? property->find(" = ") : std::string::npos;
    if (equals == std::string::npos) return "(no title)";
    std::string value = property->substr(equals + 3);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }

  testing_support::TempDir scratch_;
  std::unique_ptr<testing_support::X11Session> desktop_;
  std::unique_ptr<QApplication> app_;  // made after the desktop and gone before it
};

TEST_F(X11Desktop, APanelThatReservesNoRoomIsLeftFree) {
  ASSERT_TRUE(desktop_->startTray(
      {"--edge", "bottom", "--align", "right", "--widthtype", "percent", "--width", "100", "--height", "28"}));
  const ui::StoredRect panel{0, 740, 1366, 768};
  EXPECT_TRUE(testing_support::eventually([&] {
    const auto panels = ui::desktopPanels();
    return std::find(panels.begin(), panels.end(), panel) != panels.end();
  }));
  EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry().bottom(), 767);  // nothing reserved
  EXPECT_EQ(ui::availableScreenArea(QGuiApplication::primaryScreen()), (ui::StoredRect{0, 0, 1366, 740}));
}

TEST_F(X11Desktop, ABoxsCaptionIsItsTitleAsItStands) {
  for (const char* caption : {"", "Error", "Internal"}) {
    const auto box = ui::makeMessageBox({caption, "bad warning level value"}, nullptr);
    box->show();
    ASSERT_TRUE(testing_support::eventually([&] {
      QCoreApplication::processEvents();
      return box->windowHandle() != nullptr && box->windowHandle()->isExposed();
    }));
    EXPECT_EQ(box->windowTitle().toStdString(), caption);
    EXPECT_EQ(desktopTitle(*box), caption);
    box->hide();
  }
}

}  // namespace

// vantelo, the collector configuration tool: the dialog "System statistics collecting", or, started with the one
// argument "-install", the unattended configuration and start of the installed collector with no window at all
// (messages on standard error, an exit code per outcome; see vantelo_model.h).
#include <QApplication>
#include <clocale>
#include <iostream>
#include <string_view>

#include "platform/process.h"
#include "ui/application_setup.h"
#include "ui/icons.h"
#include "vantelo/vantelo_dialog.h"
#include "vantelo/vantelo_model.h"

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  // kestrun is run from this program's own folder only, never found through PATH or the working folder.
  VanteloDialogModel model({platform::selfExecutablePath().parent_path(), {}, nullptr, nullptr});
  if (argc == 2 && std::string_view(argv[1]) == "-install") return runUnattendedInstall(model, std::cerr);

  QApplication application(argc, argv);
  ui::setUpApplication(application, {"vantelo", ui::icon(ui::IconKind::Configuration), true});
  showNotices(model.initialize());
  // Without the service manager there is nothing the tool can do; that ends it as a failure.
  if (model.endRequested()) return model.exitCode();
  CVanteloDlg dialog(model);
  dialog.exec();
  return 0;
}

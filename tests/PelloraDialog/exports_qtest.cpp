// LaunchUpdaterDialog in a window application, as the control panel calls it: the notification core loads
// PelloraDialog.so from the root folder and runs the dialog modally; once the dialog has closed the call returns
// success.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest>
#include <filesystem>

#include "platform/library.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace fs = std::filesystem;

class DialogExportsTest : public QObject {
  Q_OBJECT
 private slots:
  void launchLoadsTheLibraryAndReturnsSuccess();
};

void DialogExportsTest::launchLoadsTheLibraryAndReturnsSuccess() {
  testing_support::MachineScope machine;
  const fs::path root = machine.scratch() / "Tevrana";
  const fs::path profiles = machine.scratch() / "Pellora" / "Profiles";
  fs::create_directories(root);
  fs::create_directories(profiles);
  QCOMPARE(setStringOption("", "rootDirectory", root.string()), 0);
  testing_support::writeFile(profiles / "_default_.cfg", "all:\nmain\ndefault:\nmain\n");
  fs::copy_file(PELLORA_LIBRARY, root / "Pellora.so");
  fs::copy_file(PELLORA_DIALOG_LIBRARY, root / "PelloraDialog.so");

  platform::Library pellora;
  QVERIFY(pellora.load(root / "Pellora.so").isOk());
  const auto launch = pellora.function<int (*)()>("LaunchUpdaterDialog");
  QVERIFY(launch != nullptr);

  // The dialog is modal: close it from the event loop once it shows, as a user would with Cancel.
  QString caption;
  QTimer closer;
  closer.setInterval(20);
  connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      caption = modal->windowTitle();
      auto* dialog = qobject_cast<QDialog*>(modal);
      if (dialog != nullptr) dialog->reject();
    }
  });
  closer.start();
  QCOMPARE(launch(), 0);
  QCOMPARE(caption, QStringLiteral("User notification"));
  QVERIFY(platform::Library::isLoaded(root / "PelloraDialog.so"));
}

QTEST_MAIN(DialogExportsTest)
#include "exports_qtest.moc"

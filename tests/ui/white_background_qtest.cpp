// The white background style: on, a dialog and its static texts are white while buttons and edit fields keep the
// style's colours; off, everything keeps the style's colours.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/application_setup.h"
#include "ui/white_background.h"

class WhiteBackgroundTest : public QObject {
  Q_OBJECT
 private slots:
  void whiteOnlyBehindTheWindowAndItsTexts() {
    QDialog dialog;
    auto* label = new QLabel("Text", &dialog);
    auto* edit = new QLineEdit(&dialog);
    auto* button = new QPushButton("OK", &dialog);
    const QPalette system = QApplication::palette();
    QVERIFY(system.color(QPalette::Window) != QColor(Qt::white));  // else the test shows nothing

    ui::applyWhiteBackground(&dialog, true);
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(dialog.autoFillBackground());
    QCOMPARE(edit->palette().color(QPalette::Base), system.color(QPalette::Base));
    QCOMPARE(button->palette().color(QPalette::Button), system.color(QPalette::Button));

    ui::applyWhiteBackground(&dialog, false);
    QCOMPARE(dialog.palette().color(QPalette::Window), system.color(QPalette::Window));
    QCOMPARE(label->palette().color(QPalette::Window), system.color(QPalette::Window));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app, {"Tevrana", QIcon(), false});
  WhiteBackgroundTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "white_background_qtest.moc"

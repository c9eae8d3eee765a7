// The message-box interface on the window thread: scripted answers, a box's caption as its caller gave it, and
// boxes posted by a worker thread arriving on the window thread without the worker waiting.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "ui/message_box.h"

class MessageBoxTest : public QObject {
  Q_OBJECT
 private slots:
  void scriptedAnswersThenDefaults() {
    // The scripted Yes differs from the default No given in both calls, so the first result can
    // only come from the script and the second, with the script used up, only from the default.
    ui::ScriptedMessageBoxes boxes({ui::MessageAnswer::Yes});
    ui::setMessageBoxes(&boxes);
    QCOMPARE(ui::showMessageBox("Internal", "first", ui::MessageButtons::YesNo, ui::MessageIcon::Question,
                                ui::MessageAnswer::No),
             ui::MessageAnswer::Yes);
    QCOMPARE(ui::showMessageBox("Internal", "second", ui::MessageButtons::YesNo, ui::MessageIcon::Question,
                                ui::MessageAnswer::No),
             ui::MessageAnswer::No);
    const auto requests = boxes.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(requests[1].text), QString("second"));
    QCOMPARE(requests[1].caption, std::string("Internal"));
    // The interface was given the address of a local object, so it has to be reset before that
    // object goes away.
    ui::setMessageBoxes(nullptr);
  }

  void aBoxShowsItsCaptionAsItStands() {
    // An empty caption stays empty; the program's name is there only where the caller asks for it.
    QCoreApplication::setApplicationName("Tevrana");
    QCOMPARE(ui::applicationCaption(), std::string("Tevrana"));
    for (const std::string& caption : {std::string(), std::string("Error"), ui::applicationCaption()}) {
      const auto box = ui::makeMessageBox({caption, "bad warning level value", ui::MessageButtons::YesNo,
                                           ui::MessageIcon::Question, ui::MessageAnswer::No},
                                          nullptr);
      QCOMPARE(box->windowTitle().toStdString(), caption);
      QCOMPARE(box->text(), QString("bad warning level value"));
      QVERIFY(box->defaultButton() == box->button(QMessageBox::No));
    }
  }

  void workerBoxesArriveOnTheWindowThread() {
    struct ThreadCheck : ui::MessageBoxes {
      std::atomic<bool> onWindowThread{false};
      std::atomic<int> count{0};
      ui::MessageAnswer show(const ui::MessageRequest&) override {
        onWindowThread = QThread::currentThread() == qApp->thread();
        ++count;
        return ui::MessageAnswer::Ok;
      }
    } boxes;
    ui::setMessageBoxes(&boxes);
    std::thread worker([] { ui::postMessageBox({"Error", "from a worker"}); });
    worker.join();  // the worker returned before any box was shown
    QCOMPARE(boxes.count.load(), 0);
    // join() ran no events on this thread, so the posted box was still waiting. QTRY_COMPARE runs
    // the event loop while it waits, and that is what delivers it.
    QTRY_COMPARE(boxes.count.load(), 1);
    QVERIFY(boxes.onWindowThread.load());
    ui::setMessageBoxes(nullptr);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_qtest.moc"

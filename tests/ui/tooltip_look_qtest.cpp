// The tooltip look: its panel painted in the three COLORREF colours and the border, and a window that uses it has
// its tips drawn so while nothing else of its look changes.
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include "tooltip_look_support.h"
#include "ui/tooltip_look.h"

class TooltipLookTest : public QObject {
  Q_OBJECT
 private slots:
  void thePanelHasTheThreeColoursAndTheBorder() {
    QImage image(60, 41, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    ui::paintTooltipPanel(painter, image.rect());
    painter.end();
    QVERIFY(tooltip_testing::hasTheLook(image));
    QCOMPARE(image.pixelColor(30, 0), QColor(192, 192, 208));
    QVERIFY(tooltip_testing::near(image.pixelColor(30, 20), 240, 247, 255, 2));
  }

  void aWindowThatUsesTheLookShowsItsTipsSo() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QWidget window;
    auto* button = new QPushButton("Apply", &window);
    button->setToolTip("Disable/Enable message list autorefresh");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!tooltip_testing::hasTheLook(tooltip_testing::tipOf(button, {5, 5})));  // the style's own tips
    const QImage before = button->grab().toImage();
    ui::useTooltipLook(&window);
    ui::useTooltipLook(&window);
    QVERIFY(tooltip_testing::hasTheLook(tooltip_testing::tipOf(button, {5, 5})));
    QCOMPARE(button->grab().toImage(), before);
    QToolTip::hideText();
  }
};

QTEST_MAIN(TooltipLookTest)
#include "tooltip_look_qtest.moc"

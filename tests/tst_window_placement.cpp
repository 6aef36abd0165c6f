#include "rules/window_placement.h"

#include <QtTest>

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
};

void WindowPlacementTest::placement_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    // 1920 x 1080 with a 40-pixel taskbar at the bottom; frames of the window at 100 % and 175 %.
    const QRect area(0, 0, 1920, 1040);
    QTest::newRow("inside stays") << QRect(100, 100, 402, 531) << area << QPoint(100, 100);
    QTest::newRow("touching the edges stays") << QRect(0, 111, 702, 929) << area << QPoint(0, 111);
    QTest::newRow("under the taskbar") << QRect(200, 150, 702, 929) << area << QPoint(609, 55);
    QTest::newRow("above the top") << QRect(200, -20, 402, 531) << area << QPoint(759, 254);
    QTest::newRow("off to the right") << QRect(1700, 100, 402, 531) << area << QPoint(759, 254);
    QTest::newRow("taller than the area") << QRect(300, 50, 902, 1150) << area << QPoint(509, 0);
    QTest::newRow("second screen, left of the first") << QRect(-1500, 900, 402, 531)
                                                      << QRect(-1920, 0, 1920, 1040) << QPoint(-1161, 254);
    QTest::newRow("taskbar at the top") << QRect(10, 0, 402, 531) << QRect(0, 48, 1366, 720) << QPoint(482, 142);
    QTest::newRow("no area known") << QRect(10, 2000, 402, 531) << QRect() << QPoint(10, 2000);
}

void WindowPlacementTest::placement()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(rules::placeFrameInArea(frame, available), placed);
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"

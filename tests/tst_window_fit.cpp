#include "rules/window_fit.h"

#include <QtTest>

class WindowFitTest : public QObject
{
    Q_OBJECT

private slots:
    void factor_data();
    void factor();
};

void WindowFitTest::factor_data()
{
    QTest::addColumn<QSize>("workArea");
    QTest::addColumn<double>("systemFactor");
    QTest::addColumn<double>("factor");
    // The 400 x 500 window with Windows 10's frame (2 x 31 at 100 %). A 1920 x 1080 screen's taskbar
    // takes 40 pixels times the factor.
    QTest::newRow("100 %, fits") << QSize(1920, 1040) << 1.0 << 1.0;
    QTest::newRow("150 %, fits") << QSize(1920, 1020) << 1.5 << 1.5;
    QTest::newRow("175 %, fits") << QSize(1920, 1010) << 1.75 << 1.75;
    // 500 x 1.75 + 31 x 1.75 = 929.25 <= 930: just fits.
    QTest::newRow("175 %, the frame just fits") << QSize(1920, 930) << 1.75 << 1.75;
    // (1000 - 62) / 500 = 1.876
    QTest::newRow("200 %, 1080p") << QSize(1920, 1000) << 2.0 << 1.87;
    // (990 - 69.75) / 500 = 1.8405
    QTest::newRow("225 %, 1080p") << QSize(1920, 990) << 2.25 << 1.84;
    // (980 - 77.5) / 500 = 1.805
    QTest::newRow("250 %, 1080p") << QSize(1920, 980) << 2.5 << 1.8;
    // The same quotient exactly: (962 - 62) / 500 = 1.8 keeps its hundredths.
    QTest::newRow("an exact quotient") << QSize(1920, 962) << 2.0 << 1.8;
    // (1500 - 4.5) / 400 = 3.73875: a portrait screen narrower than the window at 400 %.
    QTest::newRow("too narrow") << QSize(1500, 2400) << 4.0 << 3.73;
    // 150 % on 1366 x 768: (728 - 46.5) / 500 = 1.363
    QTest::newRow("150 %, 768 lines") << QSize(1366, 728) << 1.5 << 1.36;
    QTest::newRow("never below the unscaled size") << QSize(800, 400) << 1.25 << 1.0;
    QTest::newRow("no work area known") << QSize() << 2.0 << 2.0;
    QTest::newRow("scaled below 100 %") << QSize(640, 400) << 0.75 << 0.75;
}

void WindowFitTest::factor()
{
    QFETCH(QSize, workArea);
    QFETCH(double, systemFactor);
    QFETCH(double, factor);
    QCOMPARE(rules::scaleFactorToFit(QSize(400, 500), QSize(2, 31), workArea, systemFactor), factor);
}

QTEST_APPLESS_MAIN(WindowFitTest)
#include "tst_window_fit.moc"

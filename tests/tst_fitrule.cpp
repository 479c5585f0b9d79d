// The fit rule: the scale that fits a picture into the client area with its proportions kept.
#include "platform/base/FitRule.h"
#include "platform/system/Errors.h"

#include <QtTest>

// Checks FitFactor and ScaledSize against worked sizes and against inputs that must raise. Qt Test
// pairs fit_data with fit by name and runs fit once per row, feeding the computed factor into both
// scaled sides. The remaining slots take no table.
class TestFitRule : public QObject {
    Q_OBJECT

  private slots:
    void fit_data() {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<int>("cw");
        QTest::addColumn<int>("ch");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // 800 / 400 = 2 exceeds 500 / 350 = 1.43, so width is the limit: 500 / 800 = 0.625.
        QTest::newRow("wider than client: width branch")
            << 800 << 400 << 500 << 350 << 0.625 << 500 << 250;
        // 350 / 300 = 7 / 6 = 1.1666...; 400 x 7 / 6 = 466.67, rounded 467.
        QTest::newRow("small picture enlarged: height branch")
            << 400 << 300 << 500 << 350 << 1.1666666666666667 << 467 << 350;
        QTest::newRow("equal ratios: height branch")
            << 1000 << 700 << 500 << 350 << 0.5 << 500 << 350;
        // 401 x 0.5 = 200.5 must give 200; rounding halves up would give 201.
        QTest::newRow("half rounds to even") << 800 << 401 << 400 << 350 << 0.5 << 400 << 200;
        QTest::newRow("tall picture") << 333 << 500 << 500 << 350 << 0.7 << 233 << 350;
        QTest::newRow("camera file in full hd")
            << 6000 << 4000 << 1920 << 1080 << 0.27 << 1620 << 1080;
        // The height gives the factor, 350 / 300, so the zero width is never a divisor.
        QTest::newRow("zero width picture")
            << 0 << 300 << 500 << 350 << 1.1666666666666667 << 0 << 350;
    }
    void fit() {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(int, cw);
        QFETCH(int, ch);
        QFETCH(double, factor);
        QFETCH(int, width);
        QFETCH(int, height);
        const double f = FitFactor(W, H, cw, ch);
        // QCOMPARE allows doubles a tiny relative difference, which the recurring 1.1666... needs.
        QCOMPARE(f, factor);
        QCOMPARE(ScaledSize(W, f), width);
        QCOMPARE(ScaledSize(H, f), height);
    }

    // The exception type matters: 0 / 0 is an invalid operation, a nonzero value over 0 a zero
    // divide.
    void zeroSizesRaise() {
        QVERIFY_THROWS_EXCEPTION(EInvalidOp, FitFactor(0, 0, 500, 350));  // empty file
        QVERIFY_THROWS_EXCEPTION(EZeroDivide, FitFactor(640, 0, 500, 350));
        QVERIFY_THROWS_EXCEPTION(EZeroDivide, FitFactor(640, 480, 500, 0));
        QVERIFY_THROWS_EXCEPTION(EInvalidOp, FitFactor(640, 480, 0, 0));  // minimised window
    }

    void scaledSizeOutOfRange() {
        // 65500 x 40000 = 2620000000, beyond the 32-bit signed maximum of 2147483647.
        QVERIFY_THROWS_EXCEPTION(ERangeError, ScaledSize(65500, 40000.0));
    }
};

QTEST_MAIN(TestFitRule)
#include "tst_fitrule.moc"

// The slide show: the seconds field, the tick rules in order, endless and at random, and a tick
// while a tick's picture is still awaited.
#include "ImageWin/ImageWin.h"
#include "platform/components/ExtCtrls.h"
#include "platform/system/RunTime.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <QtTest>

class TestSlideShow : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() { StartApplication(); }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        for (int i = 0; i < 5; ++i) {
            QVERIFY(
                WriteBytes(folder_->File(QStringLiteral("dia%1.jpg").arg(i)), SmallJpeg(64, 48)));
        }
        QVERIFY(AddFolderClutter(folder_->PathBytes()));
        RandSeed = 0;
        QVERIFY(OpenWindow(400, 300, false));
    }

    void cleanup() { CloseWindow(); }

    void secondsField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("interval");
        QTest::addColumn<QString>("error");
        QTest::newRow("leading blank") << " 7" << 7000u << "";
        QTest::newRow("dollar hex") << "$A" << 10000u << "";
        QTest::newRow("trailing word") << "5 Sek" << 5000u << "";
        QTest::newRow("0x hex") << "0x1F" << 31000u << "";
        QTest::newRow("X hex") << "X10" << 16000u << "";
        QTest::newRow("plus sign") << "+4" << 4000u << "";
        QTest::newRow("digits then letter") << "12s" << 12000u << "";
        QTest::newRow("letters") << "abc" << 0u << "";
        QTest::newRow("empty") << "" << 0u << "";
        QTest::newRow("zero") << "0" << 0u << "";
        QTest::newRow("largest") << "2147483" << 2147483000u << "";
        QTest::newRow("negative: range error")
            << "-3" << 5000u << "außerhalb des gültigen Bereichs";
        QTest::newRow("product overflows") << "2147484" << 5000u << "Ganzzahlüberlauf";
        QTest::newRow("hex wraps negative")
            << "$FFFFFFFF" << 5000u << "außerhalb des gültigen Bereichs";
    }
    void secondsField() {
        QFETCH(QString, text);
        QFETCH(uint, interval);
        QFETCH(QString, error);
        QCOMPARE(ImageForm->Timer1->Interval(), 5000u);  // the up-down wrote 5 at creation
        ImageForm->Edit1->setText(text);                 // as typing does
        QCOMPARE(ImageForm->Timer1->Interval(), interval);
        if (error.isEmpty()) {
            QCOMPARE(app_->recorder.errors, QStringList());
        } else {
            QCOMPARE(app_->recorder.errors.size(), 1);
            QVERIFY2(app_->recorder.errors[0].contains(error),
                     qPrintable(app_->recorder.errors[0]));
        }
    }

    void upDownWritesTheField() {
        ImageForm->UpDown1->Step(+1);
        QCOMPARE(ImageForm->Edit1->Text(), QStringLiteral("6"));
        QCOMPARE(ImageForm->Timer1->Interval(), 6000u);
        ImageForm->Edit1->setText(QStringLiteral("100"));
        ImageForm->UpDown1->Step(+1);  // no wrap past the maximum
        QCOMPARE(ImageForm->Edit1->Text(), QStringLiteral("100"));
        ImageForm->Edit1->setText(QStringLiteral("0"));
        ImageForm->UpDown1->Step(-1);
        QCOMPARE(ImageForm->Edit1->Text(), QStringLiteral("0"));
        QCOMPARE(ImageForm->Timer1->Interval(), 0u);
    }

    void orderedShowStopsOnLastWithTimerOn() {
        ImageForm->Button1Click(nullptr);
        QVERIFY(Settle());  // the timer starts once the first picture is shown
        QVERIFY(ImageForm->Timer1->Enabled());
        for (int tick = 0; tick < 8; ++tick) {
            ImageForm->Timer1Timer(ImageForm->Timer1);
            QVERIFY(Settle());
        }
        QCOMPARE(CurrentIndex, 4);
        QVERIFY(ImageForm->Timer1->Enabled());
        QVERIFY(ImageForm->Caption().endsWith(QStringLiteral("Bild 5 von 5")));
    }

    void endlessLoopWraps() {
        ImageForm->Endlos->SetChecked(true);
        ImageForm->Button1Click(nullptr);
        QVERIFY(Settle());
        QList<int> seen;
        for (int tick = 0; tick < 6; ++tick) {
            ImageForm->Timer1Timer(ImageForm->Timer1);
            seen << CurrentIndex;
            QVERIFY(Settle());
        }
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 0, 1}));
    }

    // With the endless loop ticked too, the random show draws every pick from the generator
    // (the first 50 picks in a list of 5 after RandSeed 0, worked out by hand from the
    // generator's definition) and never ends, nor steps on in order at the end of the list.
    void randomOrderIgnoresLoopAndNeverEnds() {
        ImageForm->RandomCheck->SetChecked(true);
        ImageForm->Endlos->SetChecked(true);
        ImageForm->Button1Click(nullptr);
        QVERIFY(Settle());
        RandSeed = 0;
        const QList<int> picks{0, 0, 4, 1, 1, 3, 1, 0, 1, 2, 0, 2, 0, 4, 0, 1, 4,
                               1, 3, 1, 3, 4, 3, 1, 0, 1, 2, 1, 4, 1, 2, 0, 4, 1,
                               3, 4, 2, 4, 4, 0, 0, 0, 2, 0, 2, 0, 3, 3, 3, 3};
        QList<int> shown;
        for (int tick = 0; tick < 50; ++tick) {
            ImageForm->Timer1Timer(ImageForm->Timer1);
            shown << CurrentIndex;
            QVERIFY(Settle());
        }
        QCOMPARE(shown, picks);
        QVERIFY(ImageForm->Image1->Visible());
        QVERIFY(ImageForm->Timer1->Enabled());
    }

    void failingPictureMidShow() {
        QVERIFY(WriteBytes(folder_->File("dia1.jpg"), "kaputt"));
        ImageForm->Button1Click(nullptr);
        QVERIFY(Settle());
        // A tick reaches the handler through the dispatch point; the failed picture's answer
        // comes through it too, which shows the error.
        Dispatch([] { ImageForm->Timer1Timer(ImageForm->Timer1); });
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, 1);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY(app_->recorder.errors[0].startsWith(QStringLiteral("JPEG error #")));
        QVERIFY(ImageForm->Timer1->Enabled());
        ImageForm->Timer1Timer(ImageForm->Timer1);
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, 2);
        QVERIFY(ImageForm->Caption().contains(QStringLiteral("Bild 3 von 5")));
    }

    // A tick while a picture is still awaited, a tick's own or one a key asked for, does
    // nothing: it neither moves the position nor draws the random generator, and no picture is
    // passed over (the one the key asked for is shown). Once the picture has arrived, the next
    // tick goes on from it.
    void tickWhileDisplayAwaitedWaits_data() {
        QTest::addColumn<bool>("random");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("tick, in order") << false << false;
        QTest::newRow("tick, random") << true << false;
        QTest::newRow("Home, in order") << false << true;
        QTest::newRow("Home, random") << true << true;
    }
    void tickWhileDisplayAwaitedWaits() {
        QFETCH(bool, random);
        QFETCH(bool, byKey);
        ImageForm->RandomCheck->SetChecked(random);
        ImageForm->Button1Click(nullptr);
        QVERIFY(Settle());
        QVERIFY(ImageForm->Timer1->Enabled());
        // A seed whose first two picks in a list of 5 are 2 and 3 (worked out by hand): neither
        // the picture shown nor each other.
        RandSeed = 14;
        QList<int> picks{2, 3};
        const auto expected = [&](int from) { return random ? picks.takeFirst() : from + 1; };
        int before = 0;  // the caption's picture while the display is awaited
        if (byKey) {
            ImageForm->Timer1Timer(ImageForm->Timer1);
            before = expected(0);
            QVERIFY(Settle());
        }

        // Not yet settled: the display is awaited (pictures arrive as events).
        int first = 0;
        if (byKey) {
            FirstPicture();
        } else {
            ImageForm->Timer1Timer(ImageForm->Timer1);
            first = expected(0);
        }
        QCOMPARE(CurrentIndex, first);
        QVERIFY(ImageForm->DisplayAwaited());
        QCOMPARE(ImageForm->TickAwaited(), !byKey);
        const std::uint32_t seed = RandSeed;
        for (int tick = 0; tick < 3; ++tick) {
            Dispatch([] { ImageForm->Timer1Timer(ImageForm->Timer1); });
            QCOMPARE(CurrentIndex, first);
            QCOMPARE(RandSeed, seed);
            QVERIFY(ImageForm->DisplayAwaited());
            QVERIFY(ImageForm->Caption().contains(QStringLiteral("Bild %1 von 5").arg(before + 1)));
        }
        QVERIFY(Settle());
        QVERIFY(!ImageForm->DisplayAwaited());
        QVERIFY(ImageForm->Caption().contains(QStringLiteral("Bild %1 von 5").arg(first + 1)));

        // The show goes on from the picture that arrived.
        ImageForm->Timer1Timer(ImageForm->Timer1);
        const int second = expected(first);
        QCOMPARE(CurrentIndex, second);
        if (random) {
            QVERIFY(RandSeed != seed);
        }
        QVERIFY(Settle());
        QVERIFY(ImageForm->Caption().contains(QStringLiteral("Bild %1 von 5").arg(second + 1)));
        QVERIFY(ImageForm->Timer1->Enabled());
        QCOMPARE(app_->recorder.errors, QStringList());
    }
};

QTEST_MAIN(TestSlideShow)
#include "tst_slideshow.moc"

// A long unattended show: 5,000 ticks in random order over good and broken pictures, each one's
// picture (or error) arriving before the next tick. Every failure is reported and the show goes
// on; memory stays flat (the sanitizer build also checks for leaks at exit). Prints the resident
// memory at tick 500 and 5,000.
#include "ImageWin/ImageWin.h"
#include "platform/system/RunTime.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QTimer>
#include <QtTest>

namespace {

// Settle's loop sleeps 10 ms between its rounds, 50 s over 5,000 ticks; this one blocks in the
// event loop until the next event (the store's answers are posted events) and is back as soon
// as the display has arrived. A timer wakes it to look at the deadline.
bool SettleQuickly(int timeoutMs = 20000) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(100);
    while (ImageForm->DisplayAwaited()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as Settle does
    }
    return true;
}

}  // namespace

class TestSoak : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() { StartApplication(); }
    void cleanupTestCase() { StopApplication(); }
    void cleanup() { CloseWindow(); }

    void randomShowOverGoodAndBrokenFiles() {
        MakeFolder();
        const WorkingFolder& folder = *folder_;
        for (int i = 0; i < 6; ++i) {
            JpegRecipe recipe;
            recipe.width = 160 + 37 * i;
            recipe.height = 120 + 11 * i;
            recipe.progressive = i % 2 == 1;
            recipe.seed = static_cast<std::uint32_t>(i + 1);
            QVERIFY(WriteBytes(folder.File(QStringLiteral("gut%1.jpg").arg(i)), MakeJpeg(recipe)));
        }
        const QByteArray good = MakeJpeg(JpegRecipe{});
        QVERIFY(WriteBytes(folder.File("kaputt_leer.jpg"), QByteArray()));
        QVERIFY(WriteBytes(folder.File("kaputt_text.jpg"), "kein Bild"));
        QVERIFY(WriteBytes(folder.File("kaputt_halb.jpg"), good.left(good.size() / 2)));
        QVERIFY(WriteBytes(folder.File("kaputt_kopf.jpg"), good.left(200)));
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        QVERIFY(OpenWindow(640, 480, false));
        ImageForm->RandomCheck->SetChecked(true);
        RandSeed = 0;
        ImageForm->Button1Click(nullptr);
        QVERIFY(SettleQuickly());  // the timer starts once the first picture is shown
        QVERIFY(ImageForm->Timer1->Enabled());

        // The files that cannot be shown: empty, text, and cut inside the header. The one cut in
        // the middle of its data shows what decodes, without an error.
        const QList<QByteArray> failing{"kaputt_kopf.jpg", "kaputt_leer.jpg", "kaputt_text.jpg"};
        QElapsedTimer clock;
        clock.start();
        long at500 = 0;
        QMap<QByteArray, int> failed;
        for (int tick = 1; tick <= 5000; ++tick) {
            // As the timer delivers it: through the dispatch point; a tick while the one before
            // is awaited would do nothing, so each picture arrives first.
            const qsizetype errors = app_->recorder.errors.size();
            Dispatch([] { ImageForm->Timer1Timer(ImageForm->Timer1); });
            QVERIFY2(SettleQuickly(), qPrintable(QStringLiteral("tick %1").arg(tick)));
            // Each tick on a file that cannot be shown reports it once; every other tick nothing.
            const QByteArray name = ImageForm->FileListBox1->Item(CurrentIndex);
            const bool fails = failing.contains(name);
            QVERIFY2(app_->recorder.errors.size() == errors + (fails ? 1 : 0),
                     qPrintable(QStringLiteral("tick %1 on %2").arg(tick).arg(name)));
            failed[name] += fails ? 1 : 0;
            if (tick == 500) {
                at500 = ProcStatusKb("VmRSS:");
            }
        }
        const long at5000 = ProcStatusKb("VmRSS:");
        qInfo(
            "resident memory: %ld KB at tick 500, %ld KB at tick 5000; %lld errors shown; "
            "%lld ms for the ticks",
            at500, at5000, static_cast<long long>(app_->recorder.errors.size()),
            static_cast<long long>(clock.elapsed()));
        QVERIFY(ImageForm->Timer1->Enabled());
        QVERIFY(ImageForm->Image1->Visible());
        // Each of them came up, many times, and was reported each time (checked tick by tick).
        for (const QByteArray& name : failing) {
            QVERIFY2(failed.value(name) >= 100, name.constData());
        }
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer holds freed memory in quarantine, so resident memory grows by design;
        // its leak check at exit is the test here.
#else
        QVERIFY2(at5000 - at500 < 8L * 1024, "memory grew during the show");
#endif
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"

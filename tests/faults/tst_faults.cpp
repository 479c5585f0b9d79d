// Reads and allocations that fail while a picture is shown, on the display's road and in the
// decode ahead: a read error or exhausted memory gives the usual error box naming the picture and
// nothing else; a short or interrupted read is read on and the picture shows; either way the
// viewer carries on, and the next move shows the next picture. A failure in the decode ahead is
// never shown by the worker and never taken for the picture: the display reads the file itself
// and shows or reports what it finds.
//
// The faults come from the shim FaultShim.cpp, which CTest preloads (LD_PRELOAD). Each row sets
// the shim's environment variables (FaultShim.h) and calls its LumoskopFaultsConfigure, found
// with dlsym, so one process runs every row; the shim counts the faults it made on the main
// thread and on the others, which shows that each row's fault struck where the row says. The
// allocations fail in the shim in both builds: under the address sanitizer it stands in front of
// the sanitizer's allocator (ASAN_OPTIONS=verify_asan_link_order=0 lets it come first), so the
// same rows run there and the leak check at the end sees what the failures left. (The
// sanitizer's own max_allocation_size_mb fixes one size for the whole process and every thread.)
#include "ImageWin/ImageWin.h"
#include "faults/FaultShim.h"
#include "platform/KeyCodes.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <dlfcn.h>

#include <QtTest>

namespace {

// Where a row's fault strikes: the display's own road (the decode ahead off), the decode ahead's
// worker alone, or both.
enum class On { Display, DecodeAhead, Both };

// A folder of numbered pictures as a camera or an export names them; the third is the one whose
// reads and allocations fail, the others are wide, so that their bitmaps and screen images stay
// below the sizes whose allocations fail.
const QByteArray kFirst = "01 Strand.jpg";
const QByteArray kSecond = "02 Düne.jpg";
const QByteArray kFaulty = "03 Hafen am Abend – Möwe.JPG";
const QByteArray kFourth = "04 Leuchtturm.jpg";
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;

LumoskopFaultsConfigureFunction configureFaults = nullptr;
LumoskopFaultsMadeFunction faultsMade = nullptr;

void SetVariable(const char* name, const QByteArray& value) {
    if (value.isEmpty()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

// Sets the shim's rules; a worker still running reads nothing while they change.
[[nodiscard]] bool SetFaults(const QByteArray& read, qint64 alloc, int times, On on) {
    if (ImageForm != nullptr) {
        ImageForm->Pictures->WaitUntilPrepared();
    }
    const bool any = !read.isEmpty() || alloc > 0;
    SetVariable("LUMOSKOP_FAULT_FILE", read.isEmpty() ? QByteArray() : kFaulty);
    SetVariable("LUMOSKOP_FAULT_CALL", QByteArray());
    SetVariable("LUMOSKOP_FAULT_READ", read);
    SetVariable("LUMOSKOP_FAULT_ALLOC", alloc > 0 ? QByteArray::number(alloc) : QByteArray());
    SetVariable("LUMOSKOP_FAULT_TIMES",
                any && times >= 0 ? QByteArray::number(times) : QByteArray());
    const char* threads[] = {"main", "other", "any"};
    SetVariable("LUMOSKOP_FAULT_THREAD",
                any ? QByteArray(threads[static_cast<int>(on)]) : QByteArray());
    return configureFaults() == 0;
}

// The pixels a display of the file shows when nothing fails.
std::vector<std::uint8_t> FreshPixels(const QByteArray& name) {
    TBitmap bitmap;
    DrawFresh(name, bitmap);
    return BitmapBytes(bitmap);
}

// The picture's caption: its name first, its place last.
bool CaptionNames(const QByteArray& name, int position) {
    const QString caption = ImageForm->Caption();
    return caption.startsWith(DisplayFileName(name) + QStringLiteral(" (")) &&
           caption.endsWith(QStringLiteral("Bild %1 von 4").arg(position));
}

// The faulty picture: a 4:3 photo that fills the client area.
QByteArray Photo() {
    return SmallJpeg(kClientWidth, kClientHeight, 2);
}

}  // namespace

Q_DECLARE_METATYPE(On)

class TestFaults : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() {
        configureFaults = reinterpret_cast<LumoskopFaultsConfigureFunction>(
            ::dlsym(RTLD_DEFAULT, kLumoskopFaultsConfigure));
        faultsMade = reinterpret_cast<LumoskopFaultsMadeFunction>(
            ::dlsym(RTLD_DEFAULT, kLumoskopFaultsMade));
        QVERIFY2(configureFaults != nullptr && faultsMade != nullptr,
                 "the fault shim is not loaded: run through ctest, or with LD_PRELOAD set to "
                 "liblumoskop_faults.so");
        StartApplication();
    }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        QVERIFY(WriteBytesAt(kFirst, SmallJpeg(400, 100, 1)));
        QVERIFY(WriteBytesAt(kSecond, SmallJpeg(400, 100, 2)));
        QVERIFY(WriteBytesAt(kFourth, SmallJpeg(400, 100, 4)));
        QVERIFY(AddFolderClutter(folder_->PathBytes()));
    }
    void cleanup() {
        QVERIFY(SetFaults({}, 0, -1, On::Both));
        CloseWindow();
    }

    void faultWhileShowing_data() {
        QTest::addColumn<QByteArray>("picture");  // the third picture's file
        QTest::addColumn<QByteArray>("read");     // LUMOSKOP_FAULT_READ, or none
        QTest::addColumn<qint64>("alloc");        // LUMOSKOP_FAULT_ALLOC, or 0
        QTest::addColumn<int>("times");           // how many faults; -1 every one
        QTest::addColumn<On>("on");
        QTest::addColumn<QString>("error");  // what the one box says; empty: the picture shows
        QTest::addColumn<bool>("prepared");  // the move shows the picture prepared ahead

        const QByteArray photo = Photo();
        const QByteArray middle = "eio@" + QByteArray::number(photo.size() / 2);
        const QString readError =
            QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: Ein-/Ausgabefehler.")
                .arg(DisplayFileName(kFaulty));
        const QString none;
        QTest::newRow("read error mid-file, display")
            << photo << middle << 0LL << -1 << On::Display << readError << false;
        QTest::newRow("read error mid-file, decode ahead")
            << photo << middle << 0LL << -1 << On::DecodeAhead << none << false;
        QTest::newRow("read error mid-file, both")
            << photo << middle << 0LL << -1 << On::Both << readError << false;
        const QByteArray shortReads = "short@4096";
        QTest::newRow("short reads, display")
            << photo << shortReads << 0LL << -1 << On::Display << none << false;
        QTest::newRow("short reads, decode ahead")
            << photo << shortReads << 0LL << -1 << On::DecodeAhead << none << true;
        const QByteArray interrupted = "eintr";
        QTest::newRow("interrupted reads, display")
            << photo << interrupted << 0LL << 3 << On::Display << none << false;
        QTest::newRow("interrupted reads, decode ahead")
            << photo << interrupted << 0LL << 3 << On::DecodeAhead << none << true;

        // A motion photo: the picture, then its video; only the file's buffer is that large.
        const QByteArray motionPhoto = photo + QByteArray(3 << 20, '\x42');
        const qint64 buffer = 2 << 20;
        const auto noMemory = [](qint64 bytes) {
            return QStringLiteral(
                       "Zu wenig Arbeitsspeicher: %1 Bytes für „%2“ können nicht "
                       "belegt werden.")
                .arg(bytes)
                .arg(DisplayFileName(kFaulty));
        };
        const QString noBuffer = noMemory(motionPhoto.size());
        QTest::newRow("file buffer, display")
            << motionPhoto << QByteArray() << buffer << -1 << On::Display << noBuffer << false;
        QTest::newRow("file buffer, decode ahead")
            << motionPhoto << QByteArray() << buffer << -1 << On::DecodeAhead << none << false;
        QTest::newRow("file buffer, both")
            << motionPhoto << QByteArray() << buffer << -1 << On::Both << noBuffer << false;
        // A smaller photo, enlarged to the client area: only its display bitmap is that large.
        // It is sized before it changes places with the screen's, so the screen keeps the
        // picture before.
        const QByteArray small = SmallJpeg(400, 300, 3);
        const qint64 bitmap = 600000;
        const QString bitmapMemory = noMemory(qint64{kClientWidth} * 3 * kClientHeight);
        QTest::newRow("display bitmap, display")
            << small << QByteArray() << bitmap << -1 << On::Display << bitmapMemory << false;
        QTest::newRow("display bitmap, decode ahead")
            << small << QByteArray() << bitmap << -1 << On::DecodeAhead << none << false;
        QTest::newRow("display bitmap, both")
            << small << QByteArray() << bitmap << -1 << On::Both << bitmapMemory << false;
    }
    void faultWhileShowing() {
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, read);
        QFETCH(qint64, alloc);
        QFETCH(int, times);
        QFETCH(On, on);
        QFETCH(QString, error);
        QFETCH(bool, prepared);
        QVERIFY(WriteBytesAt(kFaulty, picture));
        QVERIFY(OpenWindow(kClientWidth, kClientHeight, true));
        QCOMPARE(ImageForm->ClientWidth(), kClientWidth);
        QCOMPARE(ImageForm->FileListBox1->Count(), 4);
        ImageForm->Pictures->SetEnabled(on != On::Display);
        const std::vector<std::uint8_t> second = FreshPixels(kSecond);
        const std::vector<std::uint8_t> faulty = FreshPixels(kFaulty);
        const std::vector<std::uint8_t> fourth = FreshPixels(kFourth);

        // Set before the first display, so that the worker meets them when it prepares the third.
        QVERIFY(SetFaults(read, alloc, times, on));
        ImageForm->FileListBox1->SetItemIndex(0);
        ImageForm->FileListBox1DblClick(nullptr);
        ImageForm->KeyDown(vk::Right, {});  // through the dispatch point, as every move below
        ImageForm->Pictures->WaitUntilPrepared();
        QCoreApplication::processEvents();
        // The second shows; whatever failed in the worker meanwhile is not reported.
        QVERIFY2(CaptionNames(kSecond, 2), qPrintable(ImageForm->Caption()));
        QCOMPARE(app_->recorder.errors, QStringList());
        const int taken = ImageForm->Pictures->TakenPrepared();
        ImageForm->KeyDown(vk::Right, {});
        ImageForm->Pictures->WaitUntilPrepared();
        const long onMain = faultsMade(1);
        const long onOthers = faultsMade(0);
        QVERIFY(SetFaults({}, 0, -1, on));
        QCOMPARE(onMain > 0, on != On::DecodeAhead);
        QCOMPARE(onOthers > 0, on != On::Display);

        QCOMPARE(CurrentIndex, 2);
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), taken + (prepared ? 1 : 0));
        QCOMPARE(app_->recorder.messages, QStringList());
        if (error.isEmpty()) {
            QCOMPARE(app_->recorder.errors, QStringList());
            QVERIFY2(CaptionNames(kFaulty, 3), qPrintable(ImageForm->Caption()));
            QVERIFY(ShownBytes() == faulty);
        } else {
            QCOMPARE(app_->recorder.errors.size(), 1);
            const QString& box = app_->recorder.errors[0];
            QVERIFY2(box.contains(error), qPrintable(box));
            QVERIFY2(box.contains(QStringLiteral("„%1“").arg(DisplayFileName(kFaulty))),
                     qPrintable(box));
            // Caption and screen stay with the picture before.
            QVERIFY2(CaptionNames(kSecond, 2), qPrintable(ImageForm->Caption()));
            QVERIFY(ShownBytes() == second);
        }

        // The viewer carries on.
        app_->recorder.Clear();
        ImageForm->KeyDown(vk::Right, {});
        QCOMPARE(CurrentIndex, 3);
        QVERIFY2(app_->recorder.errors.isEmpty(), qPrintable(app_->recorder.errors.join(u'\n')));
        QVERIFY2(CaptionNames(kFourth, 4), qPrintable(ImageForm->Caption()));
        QVERIFY(ShownBytes() == fourth);
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"

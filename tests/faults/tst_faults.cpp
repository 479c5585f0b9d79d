// Reads and allocations that fail while a picture is shown, in the display's own load and in the
// preparation of a picture ahead: a read error or exhausted memory gives the usual error box
// naming the picture and nothing else; a short or interrupted read is read on and the picture
// shows; either way the viewer carries on, and the next move shows the next picture. A failed
// preparation is never shown and never taken for the picture: the display reads the file itself
// and shows or reports what it finds. Then the slow and the stuck drive: a picture that takes a
// third of a second to read, or whose read never returns, holds up neither Escape nor the next
// move nor the window's end, its answer never shows once it is no longer wanted, and commands
// given while it loads act on it when it has arrived, in order.
//
// The faults come from the shim FaultShim.cpp, which CTest preloads (LD_PRELOAD). Each test sets
// the shim's environment variables (FaultShim.h) and calls its LumoskopFaultsConfigure, found
// with dlsym, so one process runs every rule; the shim counts the faults it made on the main
// thread and on the others. Every read and decode runs on a worker, so no fault is ever made on
// the main thread: each test checks that at its end. The allocations fail in the shim in both
// builds: under the address sanitizer it stands in front of the sanitizer's allocator
// (ASAN_OPTIONS=verify_asan_link_order=0 lets it come first), so the same rows run there and the
// leak check at the end sees what the failures left. (The sanitizer's own max_allocation_size_mb
// fixes one size for the whole process and every thread.)
#include "ImageWin/ImageWin.h"
#include "Unit7/Unit7.h"
#include "faults/FaultShim.h"
#include "platform/components/KeyCodes.h"
#include "platform/system/RunTime.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// Where a row's fault strikes: the display's own load (nothing prepared ahead), only the
// preparation of the picture ahead (the display then reads the file as it is), or both.
enum class On { Display, Preparation, Both };

// A folder of numbered pictures as a camera or an export names them; the third is the one whose
// reads and allocations fail, the others are wide, so that their bitmaps and screen images stay
// below the sizes whose allocations fail. In the tests of the slow drive any of them may crawl.
const QByteArray kFirst = "01 Strand.jpg";
const QByteArray kSecond = "02 Düne.jpg";
const QByteArray kFaulty = "03 Hafen am Abend – Möwe.JPG";
const QByteArray kFourth = "04 Leuchtturm.jpg";
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;

QByteArray NameAt(int index) {
    const QByteArray names[] = {kFirst, kSecond, kFaulty, kFourth};
    return names[index];
}

// The slow drive: each read waits 20 ms and gives at most 64 KiB (the shim's chunk).
constexpr int kSlowReadMicroseconds = 20000;
constexpr qsizetype kSlowChunkBytes = 65536;

LumoskopFaultsConfigureFunction configureFaults = nullptr;
LumoskopFaultsMadeFunction faultsMade = nullptr;
LumoskopFaultsReleaseFunction releaseReads = nullptr;
LumoskopFaultsBlockedFunction blockedReads = nullptr;
// The faults made on the main thread under the rules set so far in this test.
long faultsOnMainThread = 0;

// One set of the shim's rules; what is left out is unset.
struct Faults {
    QByteArray file;     // the name whose reads fail, crawl or block
    QByteArray read;     // LUMOSKOP_FAULT_READ
    int delay = 0;       // LUMOSKOP_FAULT_DELAY, microseconds a read; 0 none
    bool block = false;  // LUMOSKOP_FAULT_BLOCK
    qint64 alloc = 0;    // LUMOSKOP_FAULT_ALLOC; 0 none
    int times = -1;      // LUMOSKOP_FAULT_TIMES; -1 every one
};

void SetVariable(const char* name, const QByteArray& value) {
    if (value.isEmpty()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

// Sets the shim's rules on every thread; the preparations running finish first, so that none
// reads while they change (never called while a read is blocked: it would wait for it). The
// faults made on the main thread so far are added up before the counts start again.
[[nodiscard]] bool SetFaults(const Faults& faults) {
    if (ImageForm != nullptr) {
        ImageForm->Pictures->WaitUntilPrepared();
    }
    faultsOnMainThread += faultsMade(1);
    const bool any = !faults.read.isEmpty() || faults.delay > 0 || faults.block || faults.alloc > 0;
    SetVariable("LUMOSKOP_FAULT_FILE", faults.file);
    SetVariable("LUMOSKOP_FAULT_CALL", QByteArray());
    SetVariable("LUMOSKOP_FAULT_READ", faults.read);
    SetVariable("LUMOSKOP_FAULT_DELAY",
                faults.delay > 0 ? QByteArray::number(faults.delay) : QByteArray());
    SetVariable("LUMOSKOP_FAULT_CHUNK", QByteArray());
    SetVariable("LUMOSKOP_FAULT_BLOCK", faults.block ? QByteArray("1") : QByteArray());
    SetVariable("LUMOSKOP_FAULT_ALLOC",
                faults.alloc > 0 ? QByteArray::number(faults.alloc) : QByteArray());
    SetVariable("LUMOSKOP_FAULT_TIMES",
                any && faults.times >= 0 ? QByteArray::number(faults.times) : QByteArray());
    SetVariable("LUMOSKOP_FAULT_THREAD", QByteArray());  // any: the counts tell them apart
    return configureFaults() == 0;
}

// The slow drive for the file: every read of it crawls.
Faults SlowDrive(const QByteArray& file) {
    Faults faults;
    faults.file = file;
    faults.delay = kSlowReadMicroseconds;
    return faults;
}

// A hung share for the file: its first read does not return until the test releases it; the
// reads after it go on as usual.
Faults StuckRead(const QByteArray& file) {
    Faults faults;
    faults.file = file;
    faults.block = true;
    faults.times = 1;
    return faults;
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

// A high-ISO night shot of about 1 MB: noise over a gradient compresses badly, so the slow drive
// reads it in some eighteen chunks, over a third of a second.
QByteArray NoisyPhoto() {
    JpegRecipe recipe;
    recipe.width = 1280;
    recipe.height = 960;
    recipe.quality = 95;
    recipe.pixel = [](int x, int y, std::uint8_t* out) {
        std::uint32_t hash =
            static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
        for (int c = 0; c < 3; ++c) {
            hash ^= hash >> 13;
            hash *= 0x5bd1e995u;
            hash ^= hash >> 15;
            const int base = c == 0 ? x / 8 : c == 1 ? y / 6 : (x + y) / 14;
            out[c] = static_cast<std::uint8_t>(base + static_cast<int>(hash % 128));
        }
    };
    return MakeJpeg(recipe);
}

// True while this process has the file of this name open: a worker is reading it.
bool OpenHere(const QByteArray& name) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) {
        return false;
    }
    bool open = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[4096];
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0 && QByteArray(target, length).endsWith('/' + name)) {
            open = true;
        }
    }
    ::closedir(fds);
    return open;
}

// How many threads of this process carry the name (the pools name their workers).
int ThreadsNamed(const QByteArray& name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.read(64).trimmed() == name) {
            ++count;
        }
    }
    return count;
}

// Waits until no worker has the file open any more: every read of it has ended, finished or
// abandoned, and its worker goes straight on to post the answer. Then delivers what has been
// posted to the window, so that an answer that must not show has had its chance before the test
// looks.
[[nodiscard]] bool ReadsEnded(const QByteArray& name) {
    const bool ended = QTest::qWaitFor([&name] { return !OpenHere(name); }, 20000);
    QCoreApplication::processEvents();
    return ended;
}

// Browse mode as Escape leaves it: the picture box hidden, the list shown, the mask as caption,
// nothing awaited, the show's timer off.
bool InBrowseMode() {
    return !ImageForm->Image1->Visible() && ImageForm->FileListBox1->Visible() &&
           ImageForm->Caption() == QStringLiteral("*.jpg") && !ImageForm->DisplayAwaited() &&
           !ImageForm->Timer1->Enabled();
}

void Press(std::uint16_t key) {
    ImageForm->KeyDown(key, {});  // through the dispatch point, as the window gets it
}

// A double-click on the list item, returning before its picture arrives.
void DoubleClick(int index) {
    ImageForm->FileListBox1->SetItemIndex(index);
    ImageForm->FileListBox1DblClick(nullptr);
}

using Steps = std::function<void()>;

// What a picture command does to the display bitmap.
void Transform(std::uint16_t key, TBitmap& bitmap) {
    switch (key) {
        case vk::H:
            MirrorBitmap(bitmap);
            break;
        case vk::V:
            FlipBitmap(bitmap);
            break;
        case vk::L:
            RotateBitmapLeft(bitmap);
            break;
        case vk::R:
            RotateBitmapRight(bitmap);
            break;
        default:
            break;
    }
}

}  // namespace

Q_DECLARE_METATYPE(On)
Q_DECLARE_METATYPE(Steps)

class TestFaults : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() {
        configureFaults = reinterpret_cast<LumoskopFaultsConfigureFunction>(
            ::dlsym(RTLD_DEFAULT, kLumoskopFaultsConfigure));
        faultsMade = reinterpret_cast<LumoskopFaultsMadeFunction>(
            ::dlsym(RTLD_DEFAULT, kLumoskopFaultsMade));
        releaseReads = reinterpret_cast<LumoskopFaultsReleaseFunction>(
            ::dlsym(RTLD_DEFAULT, kLumoskopFaultsRelease));
        blockedReads = reinterpret_cast<LumoskopFaultsBlockedFunction>(
            ::dlsym(RTLD_DEFAULT, kLumoskopFaultsBlocked));
        QVERIFY2(configureFaults != nullptr && faultsMade != nullptr && releaseReads != nullptr &&
                     blockedReads != nullptr,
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
        faultsOnMainThread = 0;
    }
    void cleanup() {
        // A test that failed before it released a blocked read leaves none behind.
        releaseReads();
        const bool reset = SetFaults({});
        CloseWindow();
        QVERIFY(reset);
        QVERIFY2(faultsOnMainThread == 0, "a picture was read on the user-interface thread");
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
        QTest::newRow("read error mid-file, preparation")
            << photo << middle << 0LL << -1 << On::Preparation << none << false;
        QTest::newRow("read error mid-file, both")
            << photo << middle << 0LL << -1 << On::Both << readError << false;
        const QByteArray shortReads = "short@4096";
        QTest::newRow("short reads, display")
            << photo << shortReads << 0LL << -1 << On::Display << none << false;
        QTest::newRow("short reads, preparation")
            << photo << shortReads << 0LL << -1 << On::Preparation << none << true;
        const QByteArray interrupted = "eintr";
        QTest::newRow("interrupted reads, display")
            << photo << interrupted << 0LL << 3 << On::Display << none << false;
        QTest::newRow("interrupted reads, preparation")
            << photo << interrupted << 0LL << 3 << On::Preparation << none << true;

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
        QTest::newRow("file buffer, preparation")
            << motionPhoto << QByteArray() << buffer << -1 << On::Preparation << none << false;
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
        QTest::newRow("display bitmap, preparation")
            << small << QByteArray() << bitmap << -1 << On::Preparation << none << false;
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
        Faults faults;
        faults.file = kFaulty;
        faults.read = read;
        faults.alloc = alloc;
        faults.times = times;
        QVERIFY(SetFaults(faults));
        DoubleClick(0);
        QVERIFY(Settle());
        Press(vk::Right);
        QVERIFY(Settle());
        ImageForm->Pictures->WaitUntilPrepared();
        QCoreApplication::processEvents();
        // The second shows; whatever failed in the preparation meanwhile is not reported.
        QVERIFY2(CaptionNames(kSecond, 2), qPrintable(ImageForm->Caption()));
        QCOMPARE(app_->recorder.errors, QStringList());
        const long byPreparation = faultsMade(0);
        if (on == On::Preparation) {
            QVERIFY(SetFaults({}));  // the display reads the file as it is now
        }
        const int taken = ImageForm->Pictures->TakenPrepared();
        Press(vk::Right);
        QVERIFY(Settle());
        const long byDisplay = faultsMade(0) - (on == On::Preparation ? 0 : byPreparation);
        QVERIFY(SetFaults({}));
        QCOMPARE(byPreparation > 0, on != On::Display);
        QCOMPARE(byDisplay > 0, on != On::Preparation);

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
        Press(vk::Right);
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, 3);
        QVERIFY2(app_->recorder.errors.isEmpty(), qPrintable(app_->recorder.errors.join(u'\n')));
        QVERIFY2(CaptionNames(kFourth, 4), qPrintable(ImageForm->Caption()));
        QVERIFY(ShownBytes() == fourth);
    }

    // Escape while a picture crawls in returns to browse mode at once, and nothing of the load
    // shows later: not its picture, not its caption, not its error, not the show's start.
    void escapeDuringSlowLoad_data() {
        QTest::addColumn<int>("slow");      // the picture on the slow drive
        QTest::addColumn<bool>("broken");   // it fails once read
        QTest::addColumn<bool>("ahead");    // pictures are prepared ahead
        QTest::addColumn<Steps>("toSlow");  // the moves that ask for it
        // The double-click's first click selects the picture, which browse mode then prepares.
        const auto doubleClick = Steps([] { DoubleClick(2); });
        const auto start = Steps([] { ImageForm->Button1->Click(); });
        const auto right = Steps([] {
            QVERIFY(ShowAt(1));
            Press(vk::Right);
        });
        const auto tick = Steps([] {
            ImageForm->Button1->Click();
            QVERIFY(Settle());
            ImageForm->Timer1Timer(ImageForm->Timer1);
        });
        QTest::newRow("double-click, decode ahead off") << 2 << false << false << doubleClick;
        QTest::newRow("double-click onto its preparation") << 2 << false << true << doubleClick;
        QTest::newRow("double-click onto its preparation, broken")
            << 2 << true << true << doubleClick;
        QTest::newRow("Start, decode ahead off") << 0 << false << false << start;
        QTest::newRow("Right onto its preparation") << 2 << false << true << right;
        QTest::newRow("Right, broken, decode ahead off") << 2 << true << false << right;
        QTest::newRow("tick onto its preparation") << 1 << false << true << tick;
    }
    void escapeDuringSlowLoad() {
        QFETCH(int, slow);
        QFETCH(bool, broken);
        QFETCH(bool, ahead);
        QFETCH(Steps, toSlow);
        QVERIFY(OpenSlowFolder(slow, broken, ahead));
        QVERIFY(SetFaults(SlowDrive(NameAt(slow))));
        toSlow();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Its first read has begun; the reads after it take long enough for what follows.
        QVERIFY(QTest::qWaitFor([] { return faultsMade(0) > 0; }, 20000));
        QVERIFY(ImageForm->DisplayAwaited());
        const int index = CurrentIndex;
        const std::vector<std::uint8_t> screen = ShownBytes();

        Press(vk::Escape);
        QVERIFY2(InBrowseMode(), qPrintable(ImageForm->Caption()));
        QVERIFY(Settle());
        QVERIFY(ReadsEnded(NameAt(slow)));
        QVERIFY2(InBrowseMode(), qPrintable(ImageForm->Caption()));
        QCOMPARE(CurrentIndex, index);
        QVERIFY(ShownBytes() == screen);
        QCOMPARE(app_->recorder.errors, QStringList());
        QCOMPARE(app_->recorder.messages, QStringList());
    }

    // A further move while the last picture crawls in: where the moves end shows, with its own
    // caption, whether the slow load was abandoned or let finish on the way; the slow picture's
    // error, when it is broken, is never shown.
    void retargetDuringSlowLoad_data() {
        QTest::addColumn<bool>("broken");      // the slow last picture fails once read
        QTest::addColumn<QList<int>>("keys");  // pressed while the picture shown is the second
        QTest::addColumn<int>("index");        // where the moves end
        QTest::addColumn<bool>("whole");       // the slow load ran to its end on the way
        const QList<int> endLeft{vk::End, vk::Left};
        const QList<int> rightEndLeft{vk::Right, vk::End, vk::Left};
        QTest::newRow("End, Left") << false << endLeft << 2 << false;
        QTest::newRow("End, Left, broken") << true << endLeft << 2 << false;
        QTest::newRow("End, Left, Left, broken")
            << true << QList<int>{vk::End, vk::Left, vk::Left} << 1 << false;
        QTest::newRow("End, Home, broken") << true << QList<int>{vk::End, vk::Home} << 0 << false;
        // Right's load is abandoned by End, so End's runs on while Left waits behind it.
        QTest::newRow("Right, End, Left") << false << rightEndLeft << 2 << true;
        QTest::newRow("Right, End, Left, broken") << true << rightEndLeft << 2 << true;
    }
    void retargetDuringSlowLoad() {
        QFETCH(bool, broken);
        QFETCH(QList<int>, keys);
        QFETCH(int, index);
        QFETCH(bool, whole);
        QVERIFY(OpenSlowFolder(3, broken, true));
        const std::vector<std::uint8_t> expected = FreshPixels(NameAt(index));
        QVERIFY(SetFaults(SlowDrive(kFourth)));
        QVERIFY(ShowAt(1));
        for (const int key : keys) {
            Press(static_cast<std::uint16_t>(key));
        }
        QVERIFY(ImageForm->DisplayAwaited());
        QVERIFY(Settle());
        const auto check = [&] {
            QCOMPARE(CurrentIndex, index);
            QVERIFY2(CaptionNames(NameAt(index), index + 1), qPrintable(ImageForm->Caption()));
            QVERIFY(ShownBytes() == expected);
            QCOMPARE(app_->recorder.errors, QStringList());
        };
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(ReadsEnded(kFourth));
        check();
        const qsizetype chunks = (pictures_[3].size() + kSlowChunkBytes - 1) / kSlowChunkBytes;
        QCOMPARE(faultsMade(0) >= chunks, whole);
    }

    // A resize while a picture crawls in keeps what has been read: the file is read once, and
    // the picture shows drawn for the new size. During the read the load goes on and draws for
    // the new size; once read, the picture not yet shown is only drawn again.
    void resizeDuringSlowLoad_data() {
        QTest::addColumn<bool>("duringRead");
        QTest::addColumn<int>("loads");  // loads started for the display: the second only draws
        QTest::newRow("during the read") << true << 1;
        QTest::newRow("read and drawn, not yet shown") << false << 2;
    }
    void resizeDuringSlowLoad() {
        QFETCH(bool, duringRead);
        QFETCH(int, loads);
        QVERIFY(OpenSlowFolder(2, false, false));
        // The picture as a display at the new size draws it, read before the drive crawls.
        ImageForm->resize(kClientWidth / 2, kClientHeight * 3 / 4);
        const std::vector<std::uint8_t> expected = FreshPixels(kFaulty);
        ImageForm->resize(kClientWidth, kClientHeight);
        QVERIFY(SetFaults(SlowDrive(kFaulty)));
        const int before = ImageForm->Pictures->LoadsStarted();
        DoubleClick(2);
        if (duringRead) {
            QVERIFY(QTest::qWaitFor([] { return faultsMade(0) > 2; }, 20000));
        } else {
            ImageForm->Pictures->WaitUntilLoaded();  // its answer is posted, not yet delivered
        }
        QVERIFY(ImageForm->DisplayAwaited());
        ImageForm->resize(kClientWidth / 2, kClientHeight * 3 / 4);
        QCOMPARE(ImageForm->DeviceClientWidth(), kClientWidth / 2);
        QVERIFY(Settle());
        QVERIFY2(CaptionNames(kFaulty, 3), qPrintable(ImageForm->Caption()));
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Width(), kClientWidth / 2);
        QVERIFY(ShownBytes() == expected);
        const qsizetype chunks = (pictures_[2].size() + kSlowChunkBytes - 1) / kSlowChunkBytes;
        QVERIFY2(faultsMade(0) >= chunks && faultsMade(0) < 2 * chunks,
                 qPrintable(QStringLiteral("%1 Lesevorgänge, %2 je Lesen der Datei")
                                .arg(faultsMade(0))
                                .arg(chunks)));
        QCOMPARE(ImageForm->Pictures->LoadsStarted() - before, loads);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // A read that never returns (a hung network share): Escape works at once, another picture
    // arrives and shows while the read stays stuck, and when it comes back at last, nothing of it
    // shows.
    void stuckRead_data() {
        QTest::addColumn<int>("stuck");      // the picture whose read hangs
        QTest::addColumn<bool>("ahead");     // pictures are prepared ahead
        QTest::addColumn<Steps>("toStuck");  // the moves that ask for it
        QTest::addColumn<int>("other");      // the picture double-clicked next
        const auto doubleClick = Steps([] { DoubleClick(2); });
        const auto right = Steps([] {
            QVERIFY(ShowAt(1));
            Press(vk::Right);
        });
        const auto start = Steps([] { ImageForm->Button1->Click(); });
        const auto tick = Steps([] {
            ImageForm->Button1->Click();
            QVERIFY(Settle());
            ImageForm->Timer1Timer(ImageForm->Timer1);
        });
        QTest::newRow("double-click, decode ahead off") << 2 << false << doubleClick << 0;
        QTest::newRow("double-click onto its preparation") << 2 << true << doubleClick << 0;
        QTest::newRow("Right onto its preparation") << 2 << true << right << 0;
        QTest::newRow("Start, decode ahead off") << 0 << false << start << 3;
        QTest::newRow("tick, decode ahead off") << 1 << false << tick << 3;
    }
    void stuckRead() {
        QFETCH(int, stuck);
        QFETCH(bool, ahead);
        QFETCH(Steps, toStuck);
        QFETCH(int, other);
        QVERIFY(OpenSlowFolder(-1, false, ahead));
        const std::vector<std::uint8_t> expected = FreshPixels(NameAt(other));
        QVERIFY(SetFaults(StuckRead(NameAt(stuck))));
        toStuck();
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(blockedReads() > 0, 20000);
        QVERIFY(ImageForm->DisplayAwaited());

        Press(vk::Escape);
        QVERIFY2(InBrowseMode(), qPrintable(ImageForm->Caption()));
        DoubleClick(other);
        QVERIFY(Settle());
        const auto check = [&] {
            QCOMPARE(CurrentIndex, other);
            QVERIFY(ImageForm->Image1->Visible());
            QVERIFY2(CaptionNames(NameAt(other), other + 1), qPrintable(ImageForm->Caption()));
            QVERIFY(ShownBytes() == expected);
            QCOMPARE(app_->recorder.errors, QStringList());
        };
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(blockedReads(), 1L);  // still stuck

        QCOMPARE(releaseReads(), 1L);
        QVERIFY(ReadsEnded(NameAt(stuck)));
        QVERIFY(Settle());
        check();
    }

    // A picture whose read never returns, visited again and again (the user comes back to it,
    // leaves, comes back): it is never read a second time beside the hung read, so the threads
    // left in reads stay bounded, every other picture of the folder still shows, and the user is
    // told once that the drive does not answer, with its folder named.
    void hungFileVisitedOften() {
        QVERIFY(OpenSlowFolder(-1, false, false));
        ImageForm->Pictures->SetStalledAfter(std::chrono::milliseconds(0));
        Faults hung;
        hung.file = kFaulty;
        hung.block = true;  // every read of it, until released
        QVERIFY(SetFaults(hung));
        const int others[] = {0, 1, 3};
        for (int visit = 0; visit < 30; ++visit) {
            DoubleClick(2);
            // Read and stuck, or held back behind the stuck read (never read twice at once).
            QTRY_VERIFY_WITH_TIMEOUT(
                blockedReads() > 1 ||
                    (blockedReads() == 1 && (visit == 0 || ImageForm->Pictures->LoadHeld())),
                20000);
            QCOMPARE(blockedReads(), 1L);
            QVERIFY(ImageForm->DisplayAwaited());
            if (visit == 1) {
                QTRY_COMPARE(app_->recorder.errors.size(), 1);  // told at once
            }
            Press(vk::Escape);
            const int other = others[visit % 3];
            QVERIFY(ShowAt(other));
            QVERIFY2(CaptionNames(NameAt(other), other + 1), qPrintable(ImageForm->Caption()));
        }
        QCOMPARE(blockedReads(), 1L);
        QVERIFY2(ThreadsNamed("lumo-laden") <= std::max(2, UsableCores()) + 1,
                 qPrintable(QString::number(ThreadsNamed("lumo-laden"))));
        const QString told = QStringLiteral("Das Laufwerk mit dem Ordner „%1“ antwortet nicht")
                                 .arg(DisplayFileName(folder_->PathBytes()));
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY2(app_->recorder.errors[0].startsWith(told), qPrintable(app_->recorder.errors[0]));
        QCOMPARE(releaseReads(), 1L);
        QVERIFY(ReadsEnded(kFaulty));
        QVERIFY(Settle());
        QVERIFY(ShowAt(2));  // the drive answers again
        QVERIFY2(CaptionNames(kFaulty, 3), qPrintable(ImageForm->Caption()));
    }

    // Presses faster than pictures load: the first press after a picture abandons the load in
    // flight, a further one lets it finish, so that a held key still shows a picture on its way,
    // with its own caption, before the one where the presses end.
    void heldKeyShowsAPictureOnTheWay() {
        QVERIFY(OpenSlowFolder(-1, false, false));
        QVERIFY(ShowAt(0));
        Faults stuck;
        stuck.file = kSecond + '|' + kFaulty + '|' + kFourth;
        stuck.block = true;
        QVERIFY(SetFaults(stuck));
        QSignalSpy captions(ImageForm, &QWidget::windowTitleChanged);
        Press(vk::Right);
        QTRY_COMPARE_WITH_TIMEOUT(blockedReads(), 1L, 20000);
        Press(vk::Right);  // abandons the second picture's load
        QTRY_COMPARE_WITH_TIMEOUT(blockedReads(), 2L, 20000);
        Press(vk::Right);  // lets the third one's load run
        QCOMPARE(CurrentIndex, 3);
        QCOMPARE(blockedReads(), 2L);
        QCOMPARE(captions.count(), 0);
        QCOMPARE(releaseReads(), 2L);
        QVERIFY(ReadsEnded(kSecond));
        QVERIFY(Settle());
        QStringList seen;
        for (const QList<QVariant>& arguments : captions) {
            seen << arguments.at(0).toString();
        }
        QCOMPARE(seen.size(), 2);
        QVERIFY2(seen[0].startsWith(DisplayFileName(kFaulty)) && seen[0].endsWith("Bild 3 von 4"),
                 qPrintable(seen[0]));
        QVERIFY2(CaptionNames(kFourth, 4), qPrintable(ImageForm->Caption()));
        QVERIFY(ShownBytes() == FreshPixels(kFourth));
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // A move onto a picture still being read ahead takes that read over; when the file changed
    // meanwhile (rewritten by a photo import), what comes is the file as it is now, not as the
    // read ahead found it.
    void takenOverPreparationMeetsTheFileAsItIsNow() {
        QVERIFY(OpenSlowFolder(-1, false, true));
        QVERIFY(SetFaults(StuckRead(kSecond)));
        DoubleClick(0);
        QTRY_COMPARE_WITH_TIMEOUT(blockedReads(), 1L, 20000);  // the second, read ahead
        QVERIFY(Settle());
        QVERIFY(ImageForm->Pictures->PreparedPath().endsWith(kSecond));
        const int loads = ImageForm->Pictures->LoadsStarted();
        Press(vk::Right);
        QVERIFY(ImageForm->Pictures->PreparedPaths().empty());  // taken over, not read again
        QCOMPARE(ImageForm->Pictures->LoadsStarted(), loads);
        QVERIFY(WriteBytesAt(kSecond, SmallJpeg(400, 100, 7)));
        QCOMPARE(releaseReads(), 1L);
        QVERIFY(Settle());
        QVERIFY2(CaptionNames(kSecond, 2), qPrintable(ImageForm->Caption()));
        QVERIFY(ShownBytes() == FreshPixels(kSecond));
        QCOMPARE(ImageForm->Pictures->LoadsStarted(), loads + 1);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // The window goes while a read is stuck, shown or prepared: its end does not wait for the
    // read (a hang here ends the test by its time limit), and what the read brings when it comes
    // back at last goes nowhere.
    void windowEndsWithReadStuck_data() {
        QTest::addColumn<bool>("ahead");     // pictures are prepared ahead
        QTest::addColumn<Steps>("toStuck");  // what reads the third picture
        const auto doubleClick = Steps([] { DoubleClick(2); });
        QTest::newRow("the display's own load") << false << doubleClick;
        QTest::newRow("a preparation the display adopted") << true << doubleClick;
        QTest::newRow("the preparation ahead") << true << Steps([] { QVERIFY(ShowAt(1)); });
        QTest::newRow("browse mode after Escape") << false << Steps([] {
            DoubleClick(2);
            QTRY_VERIFY_WITH_TIMEOUT(blockedReads() > 0, 20000);
            Press(vk::Escape);
        });
        QTest::newRow("browse mode's preparation")
            << true << Steps([] { ImageForm->FileListBox1->SetItemIndex(2); });
    }
    void windowEndsWithReadStuck() {
        QFETCH(bool, ahead);
        QFETCH(Steps, toStuck);
        QVERIFY(OpenSlowFolder(-1, false, ahead));
        QVERIFY(SetFaults(StuckRead(kFaulty)));
        toStuck();
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(blockedReads() > 0, 20000);

        // As the program's end deletes it, awaited display or not.
        delete ImageForm;
        ImageForm = nullptr;
        QCOMPARE(blockedReads(), 1L);
        QCOMPARE(releaseReads(), 1L);
        QVERIFY(ReadsEnded(kFaulty));
        QCOMPARE(app_->recorder.errors, QStringList());
        QCOMPARE(app_->recorder.messages, QStringList());
    }

    // Picture commands pressed while the next picture crawls in wait for it and then act on it,
    // in the order pressed; the picture on screen meanwhile stays as it is.
    void commandsWaitForSlowPicture_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("messages");  // what the keys say once it has arrived
        QTest::addColumn<bool>("ahead");            // pictures are prepared ahead
        const QStringList none;
        QTest::newRow("R then H") << QList<int>{vk::R, vk::H} << none << false;
        QTest::newRow("H then R") << QList<int>{vk::H, vk::R} << none << false;
        QTest::newRow("R then H onto its preparation") << QList<int>{vk::R, vk::H} << none << true;
        QTest::newRow("L, V and a key without function")
            << QList<int>{vk::L, vk::V, 'X'} << QStringList{"Taste 88 hat keine Funktion"} << true;
    }
    void commandsWaitForSlowPicture() {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, messages);
        QFETCH(bool, ahead);
        QVERIFY(OpenSlowFolder(1, false, ahead));
        const std::vector<std::uint8_t> first = FreshPixels(kFirst);
        TBitmap expected;
        DrawFresh(kSecond, expected);
        bool turned = false;
        for (const int key : keys) {
            Transform(static_cast<std::uint16_t>(key), expected);
            turned = turned != (key == vk::L || key == vk::R);
        }
        QVERIFY(SetFaults(SlowDrive(kSecond)));
        QVERIFY(ShowAt(0));
        Press(vk::Right);
        for (const int key : keys) {
            Press(static_cast<std::uint16_t>(key));
        }
        QVERIFY(ImageForm->DisplayAwaited());
        QVERIFY(ShownBytes() == first);
        QVERIFY2(CaptionNames(kFirst, 1), qPrintable(ImageForm->Caption()));
        QCOMPARE(app_->recorder.messages, QStringList());

        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, 1);
        QVERIFY2(CaptionNames(kSecond, 2), qPrintable(ImageForm->Caption()));
        QVERIFY(ShownBytes() == BitmapBytes(expected));
        QCOMPARE(app_->recorder.messages, messages);
        QCOMPARE(app_->recorder.errors, QStringList());
        // A quarter turn refits the box to the turned picture: upright for this landscape one.
        const TImage* box = ImageForm->Image1;
        QCOMPARE(box->Height() > box->Width(), turned);
        QVERIFY(faultsMade(0) > 0);  // it came from the slow drive
    }

    // What the viewer may use of memory comes from the kernel's files (control groups, the
    // address space, MemAvailable), which the loads read on their workers: the window plans the
    // pictures ahead with the figure they left and reads none of them while it shows and moves.
    void memoryFigureReadOnWorkersOnly() {
        QVERIFY(OpenSlowFolder(-1, false, true));
        Faults kernelFiles;
        kernelFiles.file =
            "meminfo|cgroup|mountinfo|statm|memory.stat|memory.max|memory.current|"
            "memory.limit_in_bytes|memory.usage_in_bytes";
        kernelFiles.delay = 1;  // every read of them counts
        QVERIFY(SetFaults(kernelFiles));
        QVERIFY(ShowAt(0));
        for (int i = 1; i < 4; ++i) {
            Press(vk::Right);
            QVERIFY(Settle());
            QCOMPARE(CurrentIndex, i);
        }
        Press(vk::Left);
        QVERIFY(Settle());
        QVERIFY2(CaptionNames(NameAt(2), 3), qPrintable(ImageForm->Caption()));
        QCOMPARE(faultsMade(1), 0L);
        QVERIFY(faultsMade(0) > 0);  // the loads read them afresh
        QCOMPARE(app_->recorder.errors, QStringList());
    }

  private:
    // The folder of init with the third picture written too, the one at slow (none when -1) made
    // a noisy photo of about 1 MB, broken when broken is set (it fails once read); and the window
    // open on it, preparing ahead or not. The show's ticks come from the tests alone.
    [[nodiscard]] bool OpenSlowFolder(int slow, bool broken, bool ahead) {
        pictures_ = {SmallJpeg(400, 100, 1), SmallJpeg(400, 100, 2), Photo(),
                     SmallJpeg(400, 100, 4)};
        if (slow >= 0) {
            pictures_[slow] = NoisyPhoto();
            if (broken) {
                pictures_[slow][0] = '\0';  // no JPEG's first marker
            }
        }
        for (int i = 0; i < 4; ++i) {
            if (!WriteBytesAt(NameAt(i), pictures_[i])) {
                return false;
            }
        }
        if (!OpenWindow(kClientWidth, kClientHeight, true) ||
            ImageForm->FileListBox1->Count() != 4) {
            return false;
        }
        // What browse mode prepares on opening is read before the test's rules hold.
        ImageForm->Pictures->WaitUntilPrepared();
        ImageForm->Pictures->SetEnabled(ahead);
        ImageForm->Edit1->SetText(QStringLiteral("60"));
        return true;
    }

    std::vector<QByteArray> pictures_;  // the files of OpenSlowFolder, in list order
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"

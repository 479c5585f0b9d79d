// The component layer's own rules: checked arithmetic, rounding, floating division, the error
// box of the dispatch point (recorded and real), whole-file reads, what a picture box paints,
// the random draw, the timer, and what a window holds of its screen (its size in screen pixels,
// its display profile).
#include "platform/base/FitRule.h"
#include "platform/components/Application.h"
#include "platform/components/DisplayProfile.h"
#include "platform/components/ExtCtrls.h"
#include "platform/components/Forms.h"
#include "platform/components/MemoryPolicy.h"
#include "platform/components/NativeWindow.h"
#include "platform/system/Checked.h"
#include "platform/system/Errors.h"
#include "platform/system/FileSystem.h"
#include "platform/system/RunTime.h"
#include "support/TestSupport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPixmapCache>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <climits>

class TestPlatform : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }
    void init() { app_->recorder.Clear(); }

    void roundHalfToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("200.5 to even 200") << 200.5 << 200;
        QTest::newRow("201.5 to even 202") << 201.5 << 202;
        QTest::newRow("466.67 to 467") << 466.666666 << 467;
        QTest::newRow("-2.5 to -2") << -2.5 << -2;
        QTest::newRow("0.4999 to 0") << 0.4999 << 0;
        QTest::newRow("largest int") << 2147483647.0 << INT_MAX;
        QTest::newRow("smallest int") << -2147483648.0 << INT_MIN;
    }
    void roundHalfToEven() {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(Round(static_cast<long double>(value)), expected);
    }

    void roundOutOfRangeRaises_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("above int") << 2147483648.0;
        QTest::newRow("below int") << -2147483649.0;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    }
    void roundOutOfRangeRaises() {
        QFETCH(double, value);
        QVERIFY_THROWS_EXCEPTION(ERangeError, Round(static_cast<long double>(value)));
    }

    void checkedArithmetic() {
        QCOMPARE(CheckedAdd<std::int32_t>(INT_MAX - 1, 1), INT_MAX);
        QCOMPARE(CheckedSub<std::int32_t>(0, 1), -1);
        QCOMPARE(CheckedMul<std::int32_t>(2147483, 1000), 2147483000);
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, CheckedAdd<std::int32_t>(INT_MAX, 1));
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, CheckedSub<std::int32_t>(INT_MIN, 1));
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, CheckedMul<std::int32_t>(2147484, 1000));
        QVERIFY_THROWS_EXCEPTION(ERangeError, RangeCheck<std::uint32_t>(-1));
        QCOMPARE(RangeCheck<std::uint16_t>(65535), std::uint16_t{65535});
        try {
            CheckedMul<std::int32_t>(2147484, 1000);
            QFAIL("no overflow raised");
        } catch (const EIntOverflow& error) {
            QVERIFY2(error.Message().contains(QStringLiteral("2147484")),
                     qPrintable(error.Message()));
        }
    }

    void floatDivision() {
        // 350 / 300 = 7 / 6 = 1.1666..., to the nearest value of the extended type: not the
        // double nearest to it, which a division in double precision would give.
        QVERIFY(FloatDivide(350, 300) == 1.16666666666666666667L);
        QVERIFY(FloatDivide(350, 300) != static_cast<long double>(1.1666666666666667));
        QVERIFY_THROWS_EXCEPTION(EZeroDivide, FloatDivide(5, 0));
        QVERIFY_THROWS_EXCEPTION(EInvalidOp, FloatDivide(0, 0));
    }

    void dispatchShowsErrorWithFullStop_data() {
        QTest::addColumn<QString>("raised");
        QTest::addColumn<QString>("shown");
        QTest::newRow("appended") << "Fehler ohne Punkt"
                                  << "Fehler ohne Punkt.";
        QTest::newRow("kept") << "Schon mit Punkt."
                              << "Schon mit Punkt.";
        QTest::newRow("jpeg") << "JPEG error #55"
                              << "JPEG error #55.";
    }
    void dispatchShowsErrorWithFullStop() {
        QFETCH(QString, raised);
        QFETCH(QString, shown);
        // The error ends at the dispatch it was raised under: a handler that dispatches another
        // (as a tick inside a box's loop does) goes on after the inner one failed.
        bool raisedInside = false;
        bool outerWentOn = false;
        Dispatch([&] {
            Dispatch([&] {
                raisedInside = true;
                throw Exception(raised);
            });
            outerWentOn = true;
        });
        QVERIFY(raisedInside);
        QVERIFY(outerWentOn);
        QCOMPARE(app_->recorder.errors, QStringList{shown});
        QCOMPARE(app_->recorder.titles, QStringList{QStringLiteral("Lumoskop 2.1")});
    }

    void dispatchCatchesForeignErrors() {
        Dispatch([] { throw std::bad_alloc(); });
        Dispatch([] { throw 42; });
        QCOMPARE(app_->recorder.errors.size(), 2);
        QCOMPARE(app_->recorder.errors[0], QStringLiteral("Zu wenig Arbeitsspeicher."));
    }

    // The busy cursor nests and is gone when the last guard ends, also when an error unwinds.
    void busyCursor() {
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        try {
            const TBusyCursor outer;
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            {
                const TBusyCursor inner;
                QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            }
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            throw EJPEG(53);
        } catch (const EJPEG&) {
        }
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // The real box: stop icon, application title, text with full stop; closed from a timer.
    void realErrorBox() {
        const ShownBox box = CatchNextBox([] { Dispatch([] { throw EListError(-1, 0); }); });
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Lumoskop 2.1"));
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY2(box.text.endsWith(QLatin1Char('.')), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("-1")), qPrintable(box.text));
    }

    void realPlainMessage() {
        const ShownBox box =
            CatchNextBox([] { ShowMessage(QStringLiteral("Taste 65 hat keine Funktion")); });
        QVERIFY(box.seen);
        QCOMPARE(box.icon, int(QMessageBox::NoIcon));
        QCOMPARE(box.text, QStringLiteral("Taste 65 hat keine Funktion"));
    }

    void readWholeFileReasons() {
        WorkingFolder folder;
        QVERIFY(WriteBytes(folder.File("ok.jpg"), "abc"));
        QCOMPARE(ReadWholeFile("ok.jpg", 100), QByteArray("abc"));
        QVERIFY(WriteBytes(folder.File("empty.jpg"), ""));
        QCOMPARE(ReadWholeFile("empty.jpg", 100), QByteArray());
        QVERIFY(QDir(folder.Path()).mkdir("dir.jpg"));
        QVERIFY(::mkfifo("fifo.jpg", 0600) == 0);

        auto reason = [](const QByteArray& name, std::uint64_t limit) {
            try {
                ReadWholeFile(name, limit);
            } catch (const EFOpenError& error) {
                return error.Message();
            }
            return QString();
        };
        QCOMPARE(reason("missing.jpg", 100),
                 QStringLiteral("Die Datei „missing.jpg“ kann nicht geöffnet werden: Datei oder "
                                "Verzeichnis nicht gefunden"));
        QVERIFY(reason("dir.jpg", 100).endsWith(QStringLiteral("ist ein Verzeichnis")));
        // A FIFO must not block the viewer: it is opened without waiting and refused.
        QVERIFY(reason("fifo.jpg", 100).endsWith(QStringLiteral("keine gewöhnliche Datei")));
        QVERIFY(reason("ok.jpg", 2).contains(QStringLiteral("zu groß")));
    }

    void readWholeFileAccessDenied() {
        // Permission bits do not bind root; the check runs in a child that gives up root.
        WorkingFolder folder;
        QVERIFY(WriteBytes(folder.File("secret.jpg"), "abc"));
        QVERIFY(::chmod(folder.PathBytes().constData(), 0755) == 0);
        QVERIFY(::chmod("secret.jpg", 0) == 0);
        const int result = RunWithoutRoot([] {
            try {
                ReadWholeFile("secret.jpg", 100);
            } catch (const EFOpenError& error) {
                return error.Message().endsWith(QStringLiteral("Zugriff verweigert")) ? 0 : 1;
            }
            return 2;
        });
        if (result < 0) {
            QSKIP("cannot give up root here");
        }
        QCOMPARE(result, 0);
    }

    // A picture box paints its picture over what lies beneath, and beneath shows wherever the
    // picture does not reach, also where a larger picture lay before.
    void pictureBoxShowsWindowAroundPicture_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QColor>("corner");  // the box's far corner
        QTest::addColumn<bool>("covers");    // nothing beneath is painted first
        QTest::newRow("as large as the box") << QSize(40, 30) << false << QColor(Qt::blue) << true;
        QTest::newRow("smaller") << QSize(10, 10) << false << QColor(Qt::red) << false;
        QTest::newRow("narrower") << QSize(39, 30) << false << QColor(Qt::red) << false;
        QTest::newRow("smaller, stretched") << QSize(10, 10) << true << QColor(Qt::blue) << true;
        QTest::newRow("none") << QSize(0, 0) << false << QColor(Qt::red) << false;
    }
    void pictureBoxShowsWindowAroundPicture() {
        QFETCH(QSize, picture);
        QFETCH(bool, stretch);
        QFETCH(QColor, corner);
        QFETCH(bool, covers);
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::red);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(60, 50);
        auto* box = new TImage(&window);
        box->setGeometry(5, 5, 40, 30);
        const auto fill = [box](QSize size, QColor colour) {
            TBitmap& bitmap = box->Picture().Bitmap();
            bitmap.SetSize(size.width(), size.height());
            for (int y = 0; y < size.height(); ++y) {
                for (std::ptrdiff_t x = 0; x < size.width(); ++x) {
                    std::uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
                    pixel[0] = static_cast<std::uint8_t>(colour.blue());
                    pixel[1] = static_cast<std::uint8_t>(colour.green());
                    pixel[2] = static_cast<std::uint8_t>(colour.red());
                }
            }
            bitmap.Modified();
        };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // What the window's own pixels hold, as the screen shows them (a grab of the widget
        // would paint everything beneath anew).
        const auto screen = [&window] {
            window.repaint();
            return window.screen()->grabWindow(window.winId()).toImage();
        };
        fill(QSize(40, 30), Qt::green);
        QCOMPARE(screen().pixelColor(44, 34), QColor(Qt::green));
        // The next picture of the same size is painted from the same storage.
        const long long fresh = TBitmap::FreshScreenImageCount();
        fill(QSize(40, 30), Qt::yellow);
        QCOMPARE(screen().pixelColor(44, 34), QColor(Qt::yellow));
        QCOMPARE(TBitmap::FreshScreenImageCount(), fresh);
        box->SetStretch(stretch);
        fill(picture, Qt::blue);
        const QImage shown = screen();
        QCOMPARE(box->testAttribute(Qt::WA_OpaquePaintEvent), covers);
        QCOMPARE(shown.pixelColor(44, 34), corner);
        QCOMPARE(shown.pixelColor(5, 5), picture.isEmpty() ? QColor(Qt::red) : QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::red));
    }

    // Memory freed while the program is in use stays with the allocator for the next picture;
    // once no event has come for a while, it goes back to the system. The freed blocks lie
    // between blocks still held, inside the heap, where only an explicit release reaches them.
    // Every owner of storage is asked first to give back what it keeps for reuse, and Qt's
    // pixmap cache is emptied; then the observer hears the bytes still held and of them those
    // the owners hold for pictures. The clock is the test's: nothing waits in real time.
    void idleGivesFreedMemoryBack() {
        struct CountingOwner : TStorageOwner {
            void FitStorage() noexcept override { ++fits; }
            std::size_t PictureBytes() const noexcept override { return 123456; }
            int fits = 0;
        };
        std::int64_t now = 1000;
        TIdleRelease idle([&now] { return now; });
        long long allocated = -1;
        std::size_t pictures = 0;
        int heard = 0;
        idle.SetObserver([&](long long bytes, std::size_t pictureBytes) {
            allocated = bytes;
            pictures = pictureBytes;
            ++heard;
        });
        CountingOwner owner;
        QVERIFY(QPixmapCache::insert(QStringLiteral("lumoskop-probe"), QPixmap(400, 300)));
        constexpr qsizetype kBlocks = 160;
        constexpr qsizetype kBlock = qsizetype{100} * 1024;
        std::vector<QByteArray> freed;
        std::vector<QByteArray> held;
        for (qsizetype i = 0; i < kBlocks; ++i) {
            freed.emplace_back(kBlock, 'x');
            held.emplace_back(64, 'y');
        }
        const long long holding = AllocatedBytes();
        freed.clear();
        QVERIFY(holding - AllocatedBytes() >= kBlocks * kBlock);
        const long before = ProcStatusKb("RssAnon:");

        // In use: a look just short of the delay gives nothing back, and an event starts the
        // wait again.
        idle.NoteActivity();
        now += TIdleRelease::kIdleMs - 1;
        idle.Check();
        QCOMPARE(idle.Releases(), 0);
        idle.NoteActivity();
        now += TIdleRelease::kIdleMs - 1;
        idle.Check();
        QCOMPARE(idle.Releases(), 0);
        QCOMPARE(owner.fits, 0);
        QVERIFY(QPixmapCache::find(QStringLiteral("lumoskop-probe"), nullptr));

        now += 1;
        idle.Check();
        QCOMPARE(idle.Releases(), 1);
        QCOMPARE(owner.fits, 1);
        QVERIFY(!QPixmapCache::find(QStringLiteral("lumoskop-probe"), nullptr));
        const long after = ProcStatusKb("RssAnon:");
        // 16,000 KiB were freed; nearly all of it leaves.
        QVERIFY2(before - after >= 12000,
                 qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(after)));
        QCOMPARE(heard, 1);
        // What the process holds: the blocks kept above among it, the freed ones not.
        QVERIFY2(allocated >= kBlocks * 64 && allocated < holding,
                 qPrintable(QStringLiteral("%1 of %2").arg(allocated).arg(holding)));
        QCOMPARE(pictures, std::size_t{123456});
        // Once released, a later look without activity in between gives nothing back again;
        // after the next event, the next pause does.
        now += TIdleRelease::kIdleMs;
        idle.Check();
        QCOMPARE(idle.Releases(), 1);
        idle.NoteActivity();
        now += TIdleRelease::kIdleMs;
        idle.Check();
        QCOMPARE(idle.Releases(), 2);
        QCOMPARE(owner.fits, 2);
    }

    // The application's idle release hears every event that reaches program code, and its
    // observer writes the memory log the soak reads: one line, the bytes in use and those held
    // for pictures.
    void applicationNotesActivityAndLogsMemory() {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("speicher.txt"));
        qputenv("LUMOSKOP_LOG_MEMORY", QFile::encodeName(log));
        const TIdleRelease::Observer observer = MemoryLogFromEnvironment();
        qunsetenv("LUMOSKOP_LOG_MEMORY");
        QVERIFY(observer);
        QVERIFY(!MemoryLogFromEnvironment());
        observer(4096, 123456);
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("4096 123456\n"));

        TIdleRelease& idle = Application->IdleRelease();
        const int releases = idle.Releases();
        Dispatch([] {});
        QVERIFY(idle.Waiting());
        QCOMPARE(idle.Releases(), releases);
    }

    // The generator: a fresh start's first pick in a list of 10 is 0 (state 1, (1 x 10) >> 32).
    // The picks and states below were worked out by hand from the generator's definition
    // (state := state x 134775813 + 1 mod 2^32, pick := the upper 32 bits of state x range), in
    // arbitrary precision, outside the program.
    void randomDraw() {
        QCOMPARE(Random(10), 0);
        RandSeed = 0;
        QList<int> tens;
        for (int i = 0; i < 12; ++i) {
            tens << Random(10);
        }
        QCOMPARE(tens, (QList<int>{0, 0, 8, 2, 2, 6, 3, 1, 3, 4, 0, 4}));
        QCOMPARE(RandSeed, 2039224980u);
        RandSeed = 0;
        QList<int> growing;
        for (int range = 1; range <= 20; ++range) {
            growing << Random(range);
        }
        QCOMPARE(growing,
                 (QList<int>{0, 0, 2, 0, 1, 4, 2, 1, 3, 4, 0, 5, 0, 11, 0, 4, 15, 6, 14, 6}));
        QCOMPARE(RandSeed, 1408429452u);
        // The largest range takes all 32 bits of the state.
        RandSeed = 0;
        QCOMPARE(Random(2147483647), 0);
        QCOMPARE(Random(2147483647), 67387906);
        QCOMPARE(Random(2147483647), 1849087502);
        // A range of 0 gives 0 and still advances the state.
        QCOMPARE(Random(0), 0);
        QCOMPARE(RandSeed, 870078620u);
    }

    // The timer: an interval of 0 never fires, a new interval starts the period anew, and ticks
    // run inside a modal box's loop.
    void zeroIntervalNeverFires() {
        TTimer silent(nullptr);
        TTimer beat(nullptr);
        int silentTicks = 0;
        int beats = 0;
        silent.OnTimer = [&](TObject*) { ++silentTicks; };
        beat.OnTimer = [&](TObject*) {
            if (++beats == 5) {
                beat.SetEnabled(false);
            }
        };
        silent.SetInterval(0);
        silent.SetEnabled(true);
        beat.SetInterval(20);
        beat.SetEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(beats, 5, 5000);
        QCOMPARE(silentTicks, 0);
    }

    // Judged by the order of the ticks of timers started together, never by a clock: timers
    // that fall due together run in the order they fell due, however late the loop comes to
    // them. At 200 ms the first tick, due at 300, is put off to 600; so a timer of 500 ticks
    // first. (Without the restart the tick would come at 300, or at 400 counted from the start.)
    void changedIntervalRestartsThePeriod() {
        TTimer timer(nullptr);
        TTimer change(nullptr);
        TTimer reference(nullptr);
        QStringList ticks;
        timer.OnTimer = [&](TObject*) {
            ticks << QStringLiteral("timer");
            timer.SetEnabled(false);
        };
        change.OnTimer = [&](TObject*) {
            ticks << QStringLiteral("change");
            change.SetEnabled(false);
            timer.SetInterval(400);
        };
        reference.OnTimer = [&](TObject*) {
            ticks << QStringLiteral("500 ms");
            reference.SetEnabled(false);
        };
        timer.SetInterval(300);
        change.SetInterval(200);
        reference.SetInterval(500);
        QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 3, 5000);
        QCOMPARE(ticks, (QStringList{"change", "500 ms", "timer"}));
    }

    void ticksRunWhileAModalBoxIsOpen() {
        MessagePresenter* recorder = Application->SetPresenter(nullptr);  // a real, modal box
        TTimer timer(nullptr);
        int ticks = 0;
        timer.OnTimer = [&](TObject*) {
            if (++ticks == 3) {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    box->button(QMessageBox::Ok)->click();
                }
            }
        };
        timer.SetInterval(10);
        timer.SetEnabled(true);
        // Should no tick come, the box is closed after 10 s, and the count below fails.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        guard.start(10000);
        ShowMessage(
            QStringLiteral("Taste 65 hat keine Funktion"));  // returns when a tick closes it
        Application->SetPresenter(recorder);
        QCOMPARE(ticks, 3);
    }

    // With LUMOSKOP_LOG_MESSAGES naming a file, each box's text is appended as one line before
    // the box opens (the error box's with its full stop, a line break as a space); an error past
    // the nesting limit only beeps and writes nothing; without the variable nothing is written.
    void boxTextsGoToTheMessageLog() {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("meldungen.txt"));
        qputenv("LUMOSKOP_LOG_MESSAGES", QFile::encodeName(log));
        Application->ShowException(QStringLiteral("Fehler ohne Punkt"));
        ShowMessage(QStringLiteral("Zeile eins\nZeile zwei"));
        struct Nesting : MessagePresenter {  // each box opens the next error, past the limit
            void ShowError(const QString&, const QString&) override {
                if (++calls < TApplication::kMaxNestedBoxes + 4) {
                    Application->ShowException(QStringLiteral("verschachtelt"));
                }
            }
            void ShowMessage(const QString&, const QString&) override {}
            int calls = 0;
        } nesting;
        MessagePresenter* recorder = Application->SetPresenter(&nesting);
        Application->ShowException(QStringLiteral("verschachtelt"));
        Application->SetPresenter(recorder);
        qunsetenv("LUMOSKOP_LOG_MESSAGES");
        Application->ShowException(QStringLiteral("nicht im Protokoll"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> expected{"Fehler ohne Punkt.", "Zeile eins Zeile zwei"};
        for (int i = 0; i < TApplication::kMaxNestedBoxes; ++i) {
            expected << "verschachtelt.";
        }
        expected << "";
        QCOMPARE(file.readAll().split('\n'), expected);
    }

    // The size in screen pixels that a window holds follows its resizes, shown or hidden, and
    // is what the window system's size and the rounding give at that moment.
    void deviceSizeFollowsAResize_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("shown, larger") << true << 640 << 480;
        QTest::newRow("shown, smaller") << true << 301 << 199;
        QTest::newRow("hidden, larger") << false << 640 << 480;
        QTest::newRow("hidden, smaller") << false << 301 << 199;
    }
    void deviceSizeFollowsAResize() {
        QFETCH(bool, shown);
        QFETCH(int, width);
        QFETCH(int, height);
        TForm form;
        form.SetClientSize(400, 300);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.DeviceClientWidth(), DeviceSize(form.ClientWidth(), form.DevicePixelRatio()));
        QCOMPARE(form.DeviceClientHeight(),
                 DeviceSize(form.ClientHeight(), form.DevicePixelRatio()));
        if (!shown) {
            form.hide();
        }
        form.SetClientSize(width, height);
        QTRY_COMPARE(form.ClientWidth(), width);
        QTRY_COMPARE(form.ClientHeight(), height);
        const double ratio = form.devicePixelRatioF();
        QCOMPARE(form.DevicePixelRatio(), ratio);
        const QSize native = ratio == 1.0 ? QSize() : NativeWindowSize(form);
        QTRY_COMPARE(form.DeviceClientWidth(),
                     native.isEmpty() ? DeviceSize(width, ratio) : native.width());
        QTRY_COMPARE(form.DeviceClientHeight(),
                     native.isEmpty() ? DeviceSize(height, ratio) : native.height());
    }

    // A window holds its display profile: a change of the root window's property is not seen
    // before its notice arrives, and is seen once it has. Where no profile is published (the
    // offscreen platform), it is empty.
    void displayProfileFollowsTheRootWindow() {
        TForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            QCOMPARE(form.DisplayProfile(), QByteArray());
            QCOMPARE(DisplayColourProfile(form), QByteArray());
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const qsizetype screen = QGuiApplication::screens().indexOf(form.screen());
        const QByteArray name =
            screen > 0 ? "_ICC_PROFILE_" + QByteArray::number(screen) : QByteArray("_ICC_PROFILE");
        xcb_intern_atom_reply_t* interned = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()),
                            name.constData()),
            nullptr);
        QVERIFY(interned != nullptr);
        const xcb_atom_t atom = interned->atom;
        std::free(interned);
        const QByteArray before = DisplayColourProfile(form);
        QCOMPARE(form.DisplayProfile(), before);
        const QByteArray profile = before + QByteArray("ein Anzeigeprofil zur Probe");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_CARDINAL, 8,
                            static_cast<std::uint32_t>(profile.size()), profile.constData());
        xcb_flush(connection);
        QCOMPARE(DisplayColourProfile(form), profile);
        QCOMPARE(form.DisplayProfile(), before);
        QTRY_COMPARE(form.DisplayProfile(), profile);
        xcb_delete_property(connection, root, atom);
        xcb_flush(connection);
        QTRY_COMPARE(form.DisplayProfile(), QByteArray());
        if (!before.isEmpty()) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_CARDINAL, 8,
                                static_cast<std::uint32_t>(before.size()), before.constData());
            xcb_flush(connection);
            QTRY_COMPARE(form.DisplayProfile(), before);
        }
    }

  private:
    std::unique_ptr<TestApplication> app_;
};

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"

// Keys and mouse in show mode: the key table with its fallback message, the held-button rule,
// both ends of the list, the hidden bitmap after Escape, the refit after a turn, and input that
// comes while a display is awaited (a burst of presses lands on its last target, the picture
// commands wait for the picture the moves before them reached).
#include "ImageWin/ImageWin.h"
#include "Unit7/Unit7.h"
#include "platform/system/Errors.h"
#include "platform/system/FileNames.h"
#include "platform/system/FileSystem.h"
#include "platform/system/RunTime.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <functional>

namespace {

QSize BitmapSize() {
    TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
    return {bitmap.Width(), bitmap.Height()};
}

void Press(QWidget* target, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(10, 10);
    QMouseEvent event(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, held,
                      modifiers);
    QApplication::sendEvent(target, &event);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button,
                        held & ~button, modifiers);
    QApplication::sendEvent(target, &release);
}

// How a row's move reaches the window.
using Route = std::function<void()>;

// The caption of show mode while the picture at index is on screen.
QString CaptionOf(int index) {
    return DisplayFileName(ImageForm->FileListBox1->Item(index)) +
           QStringLiteral(" (%1 x %2)        Bild %3 von %4")
               .arg(ImageForm->Width())
               .arg(ImageForm->Height())
               .arg(index + 1)
               .arg(ImageForm->FileListBox1->Count());
}

// Input for the handlers: a virtual key code, or kTick for a tick of the slide show.
constexpr int kTick = -1;

// Hands the input to the handlers one after the other without running the event loop, so all of
// it comes before any picture arrives; returns the position in the list after each.
QList<int> Deliver(const QList<int>& input) {
    QList<int> positions;
    for (const int key : input) {
        if (key == kTick) {
            ImageForm->Timer1Timer(ImageForm->Timer1);
        } else {
            ImageForm->KeyDown(static_cast<std::uint16_t>(key), {});
        }
        positions << CurrentIndex;
    }
    return positions;
}

// The captions a spy on windowTitleChanged has seen, in order.
QStringList Captions(const QSignalSpy& spy) {
    QStringList captions;
    for (const QList<QVariant>& arguments : spy) {
        captions << arguments.at(0).toString();
    }
    return captions;
}

// True when every caption names the picture at one of positions, in their order.
bool NamePicturesOnTheWay(const QStringList& captions, const QList<int>& positions) {
    qsizetype at = 0;
    for (const QString& caption : captions) {
        while (at < positions.size() && CaptionOf(positions[at]) != caption) {
            ++at;
        }
        if (at == positions.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

// What a fresh display of a screen shows, the screen written as "index:commands": the picture at
// index after the picture commands (H, V, L, R) in their order, e.g. "2:LH".
std::vector<std::uint8_t> FreshBytes(const QString& screen) {
    const QStringList parts = screen.split(QLatin1Char(':'));
    TBitmap bitmap;
    DrawFresh(ImageForm->FileListBox1->Item(parts.at(0).toInt()), bitmap);
    for (const QChar command : parts.value(1)) {
        switch (command.toLatin1()) {
            case 'H':
                MirrorBitmap(bitmap);
                break;
            case 'V':
                FlipBitmap(bitmap);
                break;
            case 'L':
                RotateBitmapLeft(bitmap);
                break;
            case 'R':
                RotateBitmapRight(bitmap);
                break;
            default:
                qFatal("Kein Bildbefehl: %c", command.toLatin1());
        }
    }
    return BitmapBytes(bitmap);
}

// Takes the messages while it lives, noting with each the caption and the screen it came over;
// with ticking set, a tick of the slide show comes while the box is open, and its picture arrives
// in the box's own event loop before the notes are taken.
class WatchingPresenter : public RecordingPresenter {
  public:
    WatchingPresenter(TApplication& application, bool ticking)
        : application_(application), previous_(application.SetPresenter(this)), ticking_(ticking) {}
    ~WatchingPresenter() override { application_.SetPresenter(previous_); }
    WatchingPresenter(const WatchingPresenter&) = delete;
    WatchingPresenter& operator=(const WatchingPresenter&) = delete;

    void ShowMessage(const QString& title, const QString& text) override {
        RecordingPresenter::ShowMessage(title, text);
        if (ticking_) {
            ImageForm->Timer1Timer(ImageForm->Timer1);
            // A picture that does not arrive leaves the caption noted below the one before.
            static_cast<void>(Settle());
        }
        captions << ImageForm->Caption();
        screens.push_back(ShownBytes());
    }
    QStringList captions;
    std::vector<std::vector<std::uint8_t>> screens;

  private:
    TApplication& application_;
    MessagePresenter* previous_;
    bool ticking_;
};

}  // namespace

Q_DECLARE_METATYPE(Route)

class TestCommands : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() { StartApplication(); }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        // bild00.jpg to bild10.jpg, then a camera's upper-case BILD11.JPG.
        for (int i = 0; i < 12; ++i) {
            const QString name = QStringLiteral("bild%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(WriteBytes(folder_->File(i == 11 ? name.toUpper() : name),
                               SmallJpeg(120 + 10 * i, 80, static_cast<std::uint32_t>(i + 1))));
        }
        QVERIFY(AddFolderClutter(folder_->PathBytes()));
        QVERIFY(OpenWindow(500, 350, true));
    }

    void cleanup() { CloseWindow(); }

    // Back in show mode after browse mode, a display that fails before anything of its file is
    // drawn shows the window's background, never the picture shown before Escape: a user would
    // take that one for the broken file. The caption stays as it was.
    void failedDisplayAfterEscapeShowsBackground_data() {
        QTest::addColumn<QByteArray>("bytes");  // what the double-clicked file holds; empty: gone
        QTest::newRow("not a JPEG") << QByteArray(3000, 'x');
        QTest::newRow("removed after it was listed") << QByteArray();
    }
    void failedDisplayAfterEscapeShowsBackground() {
        QFETCH(QByteArray, bytes);
        QVERIFY(ShowAt(5));
        QVERIFY(ImageForm->Image1->Picture().Bitmap().Width() > 0);
        ImageForm->KeyDown(27, {});  // Escape
        QVERIFY(!ImageForm->Image1->Visible());
        const QByteArray name = ImageForm->FileListBox1->Item(3);
        if (bytes.isEmpty()) {
            QVERIFY(QFile::remove(folder_->File(QString::fromUtf8(name))));
        } else {
            QVERIFY(WriteBytesAt(name, bytes));
        }
        ImageForm->FileListBox1->SetItemIndex(3);
        Dispatch([] { ImageForm->FileListBox1DblClick(nullptr); });
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, 3);
        QVERIFY(ImageForm->Image1->Visible());
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Width(), 0);
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Height(), 0);
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QCOMPARE(app_->recorder.errors.size(), 1);
    }

    void keyTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("showing");
        QTest::addColumn<QString>("message");
        QTest::newRow("Enter") << 13 << 6 << true << "";
        QTest::newRow("Right") << 39 << 6 << true << "";
        QTest::newRow("Down") << 40 << 6 << true << "";
        QTest::newRow("Left") << 37 << 4 << true << "";
        QTest::newRow("Up") << 38 << 4 << true << "";
        QTest::newRow("Home") << 36 << 0 << true << "";
        QTest::newRow("End") << 35 << 11 << true << "";
        QTest::newRow("Escape") << 27 << 5 << false << "";
        QTest::newRow("A") << 65 << 5 << true << "Taste 65 hat keine Funktion";
        QTest::newRow("Shift alone") << 16 << 5 << true << "Taste 16 hat keine Funktion";
        QTest::newRow("Ctrl alone") << 17 << 5 << true << "Taste 17 hat keine Funktion";
        QTest::newRow("F1") << 112 << 5 << true << "Taste 112 hat keine Funktion";
    }
    void keyTable() {
        QFETCH(int, key);
        QFETCH(int, index);
        QFETCH(bool, showing);
        QFETCH(QString, message);
        QVERIFY(ShowAt(5));
        ImageForm->KeyDown(static_cast<std::uint16_t>(key), {});
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(ImageForm->Image1->Visible(), showing);
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(ImageForm->Image1->Visible(), showing);
        QCOMPARE(app_->recorder.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(app_->recorder.errors, QStringList());
        QCOMPARE(ImageForm->Caption(), showing ? CaptionOf(index) : QStringLiteral("*.jpg"));
    }

    void pictureKeys_data() {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("turns");  // a turn; else a mirror or flip, undone by a second
        QTest::newRow("h mirrors") << int(Qt::Key_H) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+H mirrors") << int(Qt::Key_H) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+H mirrors too") << int(Qt::Key_H) << int(Qt::ControlModifier) << false;
        QTest::newRow("v flips") << int(Qt::Key_V) << int(Qt::NoModifier) << false;
        QTest::newRow("l turns") << int(Qt::Key_L) << int(Qt::NoModifier) << true;
        QTest::newRow("R turns") << int(Qt::Key_R) << int(Qt::ShiftModifier) << true;
    }
    void pictureKeys() {
        QFETCH(int, qtKey);
        QFETCH(int, modifiers);
        QFETCH(bool, turns);
        QVERIFY(ShowAt(0));
        const auto before = ShownBytes();
        const QSize size = BitmapSize();
        QTest::keyClick(ImageForm, static_cast<Qt::Key>(qtKey),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
        // The modifier's own key-down comes first and has no function, as on the real keyboard.
        QStringList expected;
        if (modifiers == Qt::ShiftModifier) {
            expected << QStringLiteral("Taste 16 hat keine Funktion");
        } else if (modifiers == Qt::ControlModifier) {
            expected << QStringLiteral("Taste 17 hat keine Funktion");
        }
        QCOMPARE(app_->recorder.messages, expected);
        QCOMPARE(BitmapSize(), turns ? size.transposed() : size);
        QVERIFY(ShownBytes() != before);
        QTest::keyClick(ImageForm, static_cast<Qt::Key>(qtKey),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
        QCOMPARE(BitmapSize(), size);
        // Twice is the identity for a mirror or a flip; a turn twice is a half turn.
        QCOMPARE(ShownBytes() == before, !turns);
    }

    void autoRepeatRepeatsTheCommand() {
        QVERIFY(ShowAt(0));
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(ImageForm, &repeat);
        }
        QCOMPARE(CurrentIndex, 3);
        QVERIFY(Settle());
        QCOMPARE(ImageForm->Caption(), CaptionOf(3));
    }

    void mouse_data() {
        QTest::addColumn<bool>("onImage");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("index");
        const int left = Qt::LeftButton, right = Qt::RightButton, middle = Qt::MiddleButton;
        for (bool onImage : {false, true}) {
            const char* where = onImage ? "picture" : "window";
            QTest::addRow("%s left: next", where) << onImage << left << left << 0 << 6;
            QTest::addRow("%s right: previous", where) << onImage << right << right << 0 << 4;
            QTest::addRow("%s right while left held: next", where)
                << onImage << right << (left | right) << 0 << 6;
            QTest::addRow("%s Ctrl+left: next", where)
                << onImage << left << left << int(Qt::ControlModifier) << 6;
            QTest::addRow("%s middle: nothing", where) << onImage << middle << middle << 0 << 5;
        }
    }
    void mouse() {
        QFETCH(bool, onImage);
        QFETCH(int, button);
        QFETCH(int, held);
        QFETCH(int, modifiers);
        QFETCH(int, index);
        QVERIFY(ShowAt(5));
        QWidget* target = onImage ? static_cast<QWidget*>(ImageForm->Image1) : ImageForm;
        if (!onImage) {
            ImageForm->Image1->SetBounds(0, 0, 20, 20);  // leave window area free of the picture
        }
        Press(target, static_cast<Qt::MouseButton>(button), static_cast<Qt::MouseButtons>(held),
              static_cast<Qt::KeyboardModifiers>(modifiers));
        QCOMPARE(CurrentIndex, index);
        QVERIFY(Settle());
        QVERIFY(app_->recorder.errors.isEmpty());
        QCOMPARE(ImageForm->Caption(), CaptionOf(index));
    }

    void endsOfTheListReturnToBrowseMode_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::newRow("Right on the last") << 11 << 39;
        QTest::newRow("Enter on the last") << 11 << 13;
        QTest::newRow("Down on the last") << 11 << 40;
        QTest::newRow("Left on the first") << 0 << 37;
        QTest::newRow("Up on the first") << 0 << 38;
    }
    void endsOfTheListReturnToBrowseMode() {
        QFETCH(int, start);
        QFETCH(int, key);
        ImageForm->Button1Click(nullptr);  // a slide show, so the timer runs
        QVERIFY(ShowAt(start));
        QVERIFY(ImageForm->Timer1->Enabled());
        ImageForm->KeyDown(static_cast<std::uint16_t>(key), {});
        QVERIFY(!ImageForm->Image1->Visible());
        QVERIFY(ImageForm->FileListBox1->Visible());
        QVERIFY(!ImageForm->Timer1->Enabled());
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QCOMPARE(CurrentIndex, start);
    }

    void onePictureList() {
        WorkingFolder single;
        QVERIFY(WriteBytes(single.File("nur.jpg"), SmallJpeg(90, 60)));
        ImageForm->DirectoryListBox1->SetDirectory(ImageForm->DirectoryListBox1->Root(),
                                                   single.PathBytes());
        for (std::uint16_t key : {std::uint16_t{39}, std::uint16_t{37}}) {
            QVERIFY(ShowAt(0));
            ImageForm->KeyDown(key, {});
            QVERIFY(!ImageForm->Image1->Visible());
        }
    }

    void afterEscapeOnlyPictureCommandsWork() {
        QVERIFY(ShowAt(3));
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->HasOwnFocus());
        for (Qt::Key key :
             {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Return}) {
            QTest::keyClick(ImageForm, key);
        }
        QCOMPARE(CurrentIndex, 3);
        QVERIFY(!ImageForm->Image1->Visible());
        QVERIFY(app_->recorder.messages.isEmpty());
        const auto before = ShownBytes();
        const QSize size = BitmapSize();
        QTest::keyClick(ImageForm, Qt::Key_H);
        QVERIFY(ShownBytes() != before);
        QTest::keyClick(ImageForm, Qt::Key_V);
        QTest::keyClick(ImageForm, Qt::Key_R);
        QCOMPARE(BitmapSize(), size.transposed());
        QTest::keyClick(ImageForm, Qt::Key_L);
        QCOMPARE(BitmapSize(), size);
        QTest::keyClick(ImageForm, Qt::Key_X);
        QCOMPARE(app_->recorder.messages,
                 QStringList{QStringLiteral("Taste 88 hat keine Funktion")});
    }

    void refitAfterTurn() {
        // A 1500 x 999 picture shows as 500 x 333 in a 500 x 350 client area; turned, the
        // 333 x 500 bitmap is drawn into a box of 233 x 350.
        QCOMPARE(ImageForm->ClientWidth(), 500);
        QCOMPARE(ImageForm->ClientHeight(), 350);
        // Replaced once browse mode's preparation has read it, so that the display reads it anew.
        ImageForm->Pictures->WaitUntilPrepared();
        QVERIFY(WriteBytes(folder_->File("bild00.jpg"), SmallJpeg(1500, 999)));
        QVERIFY(ShowAt(0));
        QCOMPARE(BitmapSize(), QSize(500, 333));
        RotatePictureRight();
        QCOMPARE(BitmapSize(), QSize(333, 500));
        QVERIFY(ImageForm->Image1->Stretch());
        QVERIFY(!ImageForm->Image1->AutoSize());
        QCOMPARE(BoxBounds(), QRect(0, 0, 233, 350));
        // Turning back refits again; mirror and flip leave the box alone.
        RotatePictureLeft();
        QCOMPARE(BitmapSize(), QSize(500, 333));
        QCOMPARE(BoxBounds(), QRect(0, 0, 500, 333));
        RotatePictureLeft();
        MirrorPicture();
        FlipPicture();
        QCOMPARE(BoxBounds(), QRect(0, 0, 233, 350));
        QVERIFY(ImageForm->Image1->Stretch());
    }

    // After a turn, the next picture, by whatever route, is shown as on entering show mode:
    // at the corner, the box the size of its bitmap, not stretched into the turned box.
    void nextPictureAfterTurnKeepsItsProportions_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("index");
        const auto key = [](Qt::Key qtKey) {
            return Route([qtKey] { QTest::keyClick(ImageForm, qtKey); });
        };
        const auto tick = [](bool random) {
            return Route([random] {
                ImageForm->RandomCheck->SetChecked(random);
                ImageForm->Timer1Timer(ImageForm->Timer1);
            });
        };
        QTest::newRow("Right") << key(Qt::Key_Right) << 6;
        QTest::newRow("Left") << key(Qt::Key_Left) << 4;
        QTest::newRow("Home") << key(Qt::Key_Home) << 0;
        QTest::newRow("End") << key(Qt::Key_End) << 11;
        QTest::newRow("left button")
            << Route([] { Press(ImageForm->Image1, Qt::LeftButton, Qt::LeftButton); }) << 6;
        QTest::newRow("timer tick") << tick(false) << 6;
        QTest::newRow("random tick") << tick(true) << 0;  // the first draw of a fresh generator
    }
    void nextPictureAfterTurnKeepsItsProportions() {
        QFETCH(Route, route);
        QFETCH(int, index);
        RandSeed = 0;
        QVERIFY(ShowAt(5));
        RotatePictureRight();
        QVERIFY(ImageForm->Image1->Stretch());
        const QRect turned = BoxBounds();
        route();
        QCOMPARE(CurrentIndex, index);
        QVERIFY(Settle());
        QCOMPARE(app_->recorder.errors, QStringList());
        // Every picture here is relatively wider than 500 x 350: as wide as the client area.
        const int width = 120 + 10 * index;
        const QSize fitted(500, static_cast<int>(std::lround(80.0 * 500 / width)));
        QCOMPARE(BitmapSize(), fitted);
        QVERIFY(!ImageForm->Image1->Stretch());
        QVERIFY(ImageForm->Image1->AutoSize());
        QCOMPARE(BoxBounds(), QRect(QPoint(0, 0), fitted));
        QVERIFY(BoxBounds() != turned);
    }

    // A display that fails before it draws leaves the turned box as it was.
    void failedDisplayAfterTurnLeavesTheBox() {
        QVERIFY(ShowAt(5));
        RotatePictureRight();
        const QRect turned = BoxBounds();
        // Removed once its preparation has read it, so that the display finds it gone.
        ImageForm->Pictures->WaitUntilPrepared();
        QVERIFY(QFile::remove(folder_->File("bild06.jpg")));
        ImageForm->KeyDown(39, {});
        QCOMPARE(CurrentIndex, 6);
        QVERIFY(Settle());
        QCOMPARE(app_->recorder.errors.size(), 1);
        QCOMPARE(ImageForm->Caption(), CaptionOf(5));
        QCOMPARE(BoxBounds(), turned);
        QVERIFY(ImageForm->Image1->Stretch());
    }

    // Moves that come before any picture arrives: the first abandons the display awaited, the
    // next lets the load in flight finish, and the latest target replaces those queued before it;
    // the show lands on the last target. On the way the captions name only pictures the moves
    // passed, in order; a broken picture passed fails quietly, one where the moves end gives its
    // error. Escape and a move past the end return to browse mode at once, and nothing arrives
    // after that.
    void burstLandsOnItsLastTarget_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("broken");  // a file that is no picture, or -1
        QTest::addColumn<QList<int>>("input");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shown");     // the picture on screen at the end; -1: browse mode
        QTest::addColumn<int>("displays");  // captions that named a picture on the way
        QTest::addColumn<int>("errors");
        const int right = 39, left = 37, down = 40, enter = 13, escape = 27, h = 72;
        const QList<int> fiveRight{right, right, right, right, right};
        QTest::newRow("one Right") << 0 << -1 << QList<int>{right} << 1 << 1 << 1 << 0;
        QTest::newRow("two Right") << 0 << -1 << QList<int>{right, right} << 2 << 2 << 1 << 0;
        // The second press abandons the first one's display, the third waits for the second's.
        QTest::newRow("five Right") << 0 << -1 << fiveRight << 5 << 5 << 2 << 0;
        QTest::newRow("Right, Down and Enter")
            << 0 << -1 << QList<int>{right, down, enter, right} << 4 << 4 << 2 << 0;
        QTest::newRow("back and forth")
            << 5 << -1 << QList<int>{left, left, left, right} << 3 << 3 << 1 << 0;
        QTest::newRow("End and Home") << 3 << -1 << QList<int>{35, 36} << 0 << 0 << 1 << 0;
        QTest::newRow("past an abandoned broken picture")
            << 0 << 1 << fiveRight << 5 << 5 << 2 << 0;
        QTest::newRow("past a broken picture in flight") << 0 << 2 << fiveRight << 5 << 5 << 1 << 0;
        QTest::newRow("ending on a broken picture") << 0 << 5 << fiveRight << 5 << 2 << 1 << 1;
        QTest::newRow("one Right onto a broken picture")
            << 0 << 1 << QList<int>{right} << 1 << 0 << 0 << 1;
        QTest::newRow("past the end")
            << 8 << 10 << QList<int>{right, right, right, right} << 11 << -1 << 0 << 0;
        QTest::newRow("Escape") << 0 << -1 << QList<int>{right, right, escape} << 2 << -1 << 0 << 0;
        QTest::newRow("Escape on a broken picture in flight")
            << 0 << 2 << QList<int>{right, right, escape} << 2 << -1 << 0 << 0;
        QTest::newRow("Escape on a broken picture queued")
            << 0 << 3 << QList<int>{right, right, right, escape} << 3 << -1 << 0 << 0;
        QTest::newRow("Escape behind a command")
            << 0 << -1 << QList<int>{right, h, escape} << 1 << -1 << 0 << 0;
        QTest::newRow("ticks wait for their picture")
            << 0 << -1 << QList<int>{kTick, kTick, kTick} << 1 << 1 << 1 << 0;
        QTest::newRow("a key after a tick")
            << 0 << -1 << QList<int>{kTick, right} << 2 << 2 << 1 << 0;
        // The show waits for the picture the keys asked for: the tick passes nothing over.
        QTest::newRow("a tick behind the keys")
            << 0 << -1 << QList<int>{right, right, kTick} << 2 << 2 << 1 << 0;
    }
    void burstLandsOnItsLastTarget() {
        QFETCH(int, start);
        QFETCH(int, broken);
        QFETCH(QList<int>, input);
        QFETCH(int, index);
        QFETCH(int, shown);
        QFETCH(int, displays);
        QFETCH(int, errors);
        if (broken >= 0) {
            QVERIFY(WriteBytesAt(ImageForm->FileListBox1->Item(broken), QByteArray(3000, 'x')));
        }
        QVERIFY(ShowAt(start));
        const auto before = ShownBytes();
        QSignalSpy titles(ImageForm, &QWidget::windowTitleChanged);
        const QList<int> positions = Deliver(input);
        QCOMPARE(CurrentIndex, index);
        const bool browsing = shown < 0;
        // Browse mode comes at once.
        QCOMPARE(ImageForm->Image1->Visible(), !browsing);
        if (browsing) {
            QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        }
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(ImageForm->Image1->Visible(), !browsing);
        QCOMPARE(app_->recorder.errors.size(), errors);
        const QStringList captions = Captions(titles);
        if (browsing) {
            // Nothing awaited arrived after the return.
            QCOMPARE(captions, QStringList{QStringLiteral("*.jpg")});
            QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
            QCOMPARE(ShownBytes(), before);
        } else {
            QVERIFY2(NamePicturesOnTheWay(captions, positions),
                     qPrintable(captions.join(QLatin1Char('|'))));
            QCOMPARE(captions.size(), displays);
            QCOMPARE(ImageForm->Caption(), CaptionOf(shown));
            QCOMPARE(ShownBytes(), FreshBytes(QString::number(shown)));
        }
    }

    // Picture commands and unknown keys that come while a display is awaited act on the picture
    // the moves before them reached, in the order pressed; the message of an unknown key comes
    // over that picture. With ticking, a tick comes while a message box is open, and its picture
    // arrives behind the box.
    void commandsWaitForTheirPicture_data() {
        QTest::addColumn<QList<int>>("input");
        QTest::addColumn<bool>("ticking");
        QTest::addColumn<QString>("screen");  // at the end, as "index:commands"
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("over");  // the screen each message came over
        const int right = 39, h = 72, v = 86, l = 76, r = 82, a = 65, x = 88;
        const QString a65 = QStringLiteral("Taste 65 hat keine Funktion");
        const QString x88 = QStringLiteral("Taste 88 hat keine Funktion");
        QTest::newRow("a mirror after the moves")
            << QList<int>{right, right, h} << false << "2:H" << QStringList() << QStringList();
        QTest::newRow("a flip after a move")
            << QList<int>{right, v} << false << "1:V" << QStringList() << QStringList();
        QTest::newRow("a turn and a mirror in their order")
            << QList<int>{right, right, l, h} << false << "2:LH" << QStringList() << QStringList();
        QTest::newRow("behind a queued move") << QList<int>{right, right, right, r, h} << false
                                              << "3:RH" << QStringList() << QStringList();
        QTest::newRow("a mirror between the moves")
            << QList<int>{right, h, a, right} << false << "2:" << QStringList{a65}
            << QStringList{"1:H"};
        QTest::newRow("behind an abandoned display")
            << QList<int>{right, right, h, a, right} << false << "3:" << QStringList{a65}
            << QStringList{"2:H"};
        QTest::newRow("unknown keys in their order")
            << QList<int>{right, a, right, x} << false << "2:" << QStringList{a65, x88}
            << QStringList{"1:", "2:"};
        QTest::newRow("a tick behind the box")
            << QList<int>{right, right, a} << true << "3:" << QStringList{a65} << QStringList{"3:"};
    }
    void commandsWaitForTheirPicture() {
        QFETCH(QList<int>, input);
        QFETCH(bool, ticking);
        QFETCH(QString, screen);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, over);
        QVERIFY(ShowAt(0));
        WatchingPresenter presenter(*app_->application, ticking);
        Deliver(input);
        QVERIFY(presenter.messages.isEmpty());  // each waits for its picture
        QVERIFY(Settle());
        QCOMPARE(presenter.errors, QStringList());
        QCOMPARE(presenter.messages, messages);
        QCOMPARE(presenter.captions.size(), over.size());
        for (qsizetype i = 0; i < over.size(); ++i) {
            QCOMPARE(presenter.captions[i],
                     CaptionOf(over[i].section(QLatin1Char(':'), 0, 0).toInt()));
            QVERIFY(presenter.screens[i] == FreshBytes(over[i]));
        }
        const int index = screen.section(QLatin1Char(':'), 0, 0).toInt();
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(ImageForm->Caption(), CaptionOf(index));
        QVERIFY(ShownBytes() == FreshBytes(screen));
    }

  private:
    static QRect BoxBounds() {
        const TImage* image = ImageForm->Image1;
        return {image->Left(), image->Top(), image->Width(), image->Height()};
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"

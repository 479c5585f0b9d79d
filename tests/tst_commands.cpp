// Keys and mouse in show mode: the key table with its fallback message, the held-button rule,
// both ends of the list, the hidden bitmap after Escape, the refit after a turn, and input that
// waited for a display (a burst of presses lands on its picture without drawing those between).
#include "ImageWin/ImageWin.h"
#include "Unit7/Unit7.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/RunTime.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <QMouseEvent>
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

// Counts the captions that name a picture, one per display.
class DisplayCounter : public QObject {
  public:
    DisplayCounter() { ImageForm->installEventFilter(this); }
    ~DisplayCounter() override { ImageForm->removeEventFilter(this); }
    DisplayCounter(const DisplayCounter&) = delete;
    DisplayCounter& operator=(const DisplayCounter&) = delete;
    int displays = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange &&
            ImageForm->Caption().contains(QStringLiteral("Bild"))) {
            ++displays;
        }
        return false;
    }
};

// Input waiting in the queue: a Qt key, or kTick for a tick of the slide show.
constexpr int kTick = -1;

void Queue(const QList<int>& input) {
    for (const int key : input) {
        if (key == kTick) {
            QMetaObject::invokeMethod(
                ImageForm, [] { ImageForm->Timer1Timer(ImageForm->Timer1); }, Qt::QueuedConnection);
        } else {
            QCoreApplication::postEvent(ImageForm,
                                        new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        }
    }
}

// What a display of the picture at index shows, mirrored when asked.
std::vector<std::uint8_t> FreshBytes(int index, bool mirrored) {
    TBitmap bitmap;
    DrawFresh(ImageForm->FileListBox1->Item(index), bitmap);
    if (mirrored) {
        MirrorBitmap(bitmap);
    }
    return BitmapBytes(bitmap);
}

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
        QCOMPARE(app_->recorder.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(app_->recorder.errors, QStringList());
        if (showing && message.isEmpty()) {
            QVERIFY(ImageForm->Caption().contains(QStringLiteral("Bild %1 von 12").arg(index + 1)));
        }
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
        QVERIFY(app_->recorder.errors.isEmpty());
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

    void endOnEmptyList() {
        WorkingFolder empty;
        ImageForm->DirectoryListBox1->SetDirectory(ImageForm->DirectoryListBox1->Root(),
                                                   empty.PathBytes());
        Dispatch([] { ImageForm->FileListBox1DblClick(nullptr); });
        app_->recorder.Clear();
        ImageForm->KeyDown(35, {});
        QCOMPARE(CurrentIndex, -1);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY(app_->recorder.errors[0].contains(QStringLiteral("Listenindex -1")));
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
        QVERIFY(QFile::remove(folder_->File("bild06.jpg")));
        ImageForm->KeyDown(39, {});
        QCOMPARE(CurrentIndex, 6);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QCOMPARE(BoxBounds(), turned);
        QVERIFY(ImageForm->Image1->Stretch());
    }

    // Presses and ticks that wait while a display runs only move the position; the picture where
    // they end is shown next, and the pictures between are never read. Other keys act on the
    // picture the moves before them reached, in their order.
    void waitingInputLandsOnItsPicture_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("broken");  // a file that is no picture, or -1
        QTest::addColumn<QList<int>>("waiting");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("showing");
        QTest::addColumn<int>("shown");  // the picture the display bitmap holds at the end
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<int>("displays");
        QTest::addColumn<int>("errors");
        const int right = Qt::Key_Right, left = Qt::Key_Left, down = Qt::Key_Down;
        QTest::newRow("four more Right") << 0 << -1 << QList<int>{right, right, right, right} << 5
                                         << true << 5 << false << 2 << 0;
        QTest::newRow("through a broken picture")
            << 0 << 3 << QList<int>{right, down, right, right} << 5 << true << 5 << false << 2 << 0;
        QTest::newRow("ending on a broken picture")
            << 0 << 5 << QList<int>{right, right, right, right} << 5 << true << 1 << false << 1
            << 1;
        QTest::newRow("back and forth")
            << 5 << -1 << QList<int>{left, left, left, right} << 4 << true << 4 << false << 2 << 0;
        QTest::newRow("past the end") << 8 << 10 << QList<int>{right, right, right, right} << 11
                                      << false << 9 << false << 1 << 0;
        QTest::newRow("End and Home") << 3 << -1 << QList<int>{int(Qt::Key_End), int(Qt::Key_Home)}
                                      << 0 << true << 0 << false << 2 << 0;
        QTest::newRow("a mirror after the moves")
            << 0 << -1 << QList<int>{right, right, int(Qt::Key_H)} << 3 << true << 3 << true << 2
            << 0;
        QTest::newRow("a mirror between the moves")
            << 0 << -1 << QList<int>{right, int(Qt::Key_H), right} << 3 << true << 3 << false << 3
            << 0;
        QTest::newRow("Escape after the moves")
            << 0 << -1 << QList<int>{right, right, int(Qt::Key_Escape)} << 3 << false << 1 << false
            << 1 << 0;
        QTest::newRow("ticks") << 0 << -1 << QList<int>{kTick, kTick, kTick} << 4 << true << 4
                               << false << 2 << 0;
    }
    void waitingInputLandsOnItsPicture() {
        QFETCH(int, start);
        QFETCH(int, broken);
        QFETCH(QList<int>, waiting);
        QFETCH(int, index);
        QFETCH(bool, showing);
        QFETCH(int, shown);
        QFETCH(bool, mirrored);
        QFETCH(int, displays);
        QFETCH(int, errors);
        QVERIFY(ShowAt(start));
        if (broken >= 0) {
            QVERIFY(WriteBytesAt(ImageForm->FileListBox1->Item(broken), QByteArray(3000, 'x')));
        }
        const auto expected = FreshBytes(shown, mirrored);
        const DisplayCounter counter;
        Queue(waiting);
        QTest::keyClick(ImageForm, Qt::Key_Right);  // its display runs while the input waits
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(ImageForm->Image1->Visible(), showing);
        QCOMPARE(counter.displays, displays);
        QCOMPARE(app_->recorder.errors.size(), errors);
        QCOMPARE(ShownBytes(), expected);
        // The caption names the picture on screen.
        const QString caption = DisplayFileName(ImageForm->FileListBox1->Item(shown)) +
                                QStringLiteral(" (%1 x %2)        Bild %3 von 12")
                                    .arg(ImageForm->Width())
                                    .arg(ImageForm->Height())
                                    .arg(shown + 1);
        QCOMPARE(ImageForm->Caption(), showing ? caption : QStringLiteral("*.jpg"));
    }

    // A tick while a message box is open shows its picture behind the box at once, also when the
    // box came from a key that waited for a display.
    void tickBehindABoxIsShownAtOnce() {
        class TickingPresenter : public RecordingPresenter {
          public:
            void ShowMessage(const QString& title, const QString& text) override {
                RecordingPresenter::ShowMessage(title, text);
                ImageForm->Timer1Timer(ImageForm->Timer1);
                captions << ImageForm->Caption();
            }
            QStringList captions;
        } presenter;
        MessagePresenter* previous = app_->application->SetPresenter(&presenter);
        QVERIFY(ShowAt(0));
        Queue({Qt::Key_Right, Qt::Key_A});
        QTest::keyClick(ImageForm, Qt::Key_Right);
        app_->application->SetPresenter(previous);
        QCOMPARE(presenter.messages, QStringList{QStringLiteral("Taste 65 hat keine Funktion")});
        QCOMPARE(presenter.captions.size(), 1);
        QVERIFY(presenter.captions[0].endsWith(QStringLiteral("Bild 4 von 12")));
        QCOMPARE(CurrentIndex, 3);
        QVERIFY(ImageForm->Caption().endsWith(QStringLiteral("Bild 4 von 12")));
    }

  private:
    static QRect BoxBounds() {
        const TImage* image = ImageForm->Image1;
        return {image->Left(), image->Top(), image->Width(), image->Height()};
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"

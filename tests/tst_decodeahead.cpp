// The pictures held beside the screen: the one prepared on a worker and the one just left are
// taken by every move that asks for them and equal a fresh display byte for byte; the choice of
// the picture follows the move (and the random show's next pick); a file replaced or removed
// after it was read, an error while preparing, a changed picture on screen and a changed client
// size all give exactly what a display without them gives; the storage of the pictures goes round
// instead of being allocated for each; browse mode prepares what a double-click or Start shows.
// Every move returns before its picture arrives, so each step below waits for the arrival (Settle)
// before it looks at the screen or the store.
#include "ImageWin/ImageWin.h"
#include "platform/components/KeyCodes.h"
#include "platform/system/Errors.h"
#include "platform/system/RunTime.h"
#include "support/IccProfiles.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <cstdio>
#include <functional>

#include <QtTest>

namespace {

// What a display without decoding ahead shows for the file: the bitmap's bytes, or the error.
struct Fresh {
    std::vector<std::uint8_t> pixels;
    QString error;
};

Fresh FreshDisplay(const QByteArray& name) {
    Fresh fresh;
    try {
        TBitmap bitmap;
        DrawFresh(name, bitmap);
        fresh.pixels = BitmapBytes(bitmap);
    } catch (const Exception& error) {
        fresh.error = WithFullStop(error.Message());
    }
    return fresh;
}

QByteArray PathOf(int index) {
    return JoinPath(CurrentDirectory(), ImageForm->FileListBox1->Item(index));
}

// A key pressed as the user presses it; returns once what it asked for has arrived.
void Press(std::uint16_t key) {
    ImageForm->KeyDown(key, {});
    QVERIFY(Settle());
}

// The slide show's tick; returns once its picture has arrived.
void Tick() {
    ImageForm->Timer1Timer(ImageForm->Timer1);
    QVERIFY(Settle());
}

// Start, as its button is clicked; returns once the first picture has arrived.
void Start() {
    ImageForm->Button1->Click();
    QVERIFY(Settle());
}

// A mouse button pressed over the window; returns once its picture has arrived.
void Click(TMouseButton button, TShift held) {
    ImageForm->FormMouseDown(nullptr, button, {held}, 5, 5);
    QVERIFY(Settle());
}

// Which held picture a move takes.
enum class Held { Prepared, Kept };

using Steps = std::function<void()>;

// Replaces the file by a new one under the same name (a new inode), as an editor saving does.
bool Replace(const QByteArray& name, const QByteArray& bytes) {
    const QByteArray temporary = name + ".neu";
    return WriteBytesAt(temporary, bytes) && std::rename(temporary, name) == 0;
}

}  // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Held)

class TestDecodeAhead : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() { StartApplication(); }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        // Six pictures of different sizes and content, in a folder that holds other files too.
        for (int i = 0; i < 6; ++i) {
            const QByteArray name = QStringLiteral("foto%1.jpg").arg(i).toLatin1();
            QVERIFY(WriteBytesAt(
                name, SmallJpeg(300 + 40 * i, 200 + 10 * i, static_cast<std::uint32_t>(i + 7))));
        }
        QVERIFY(AddFolderClutter(folder_->PathBytes()));
        RandSeed = 0;
        QVERIFY(OpenWindow(500, 350, true));
        QVERIFY(ImageForm->Pictures->Enabled());
        // The show's ticks come from the tests alone (Tick): the timer's own, a minute away, never
        // falls between a test's steps.
        ImageForm->Edit1->SetText(QStringLiteral("60"));
    }
    void cleanup() { CloseWindow(); }

    // Every kind of move takes the picture held for it, prepared ahead or kept from the step
    // before, and shows exactly what a fresh display shows.
    void eachMoveTakesTheHeldPicture_data() {
        QTest::addColumn<Steps>("before");
        QTest::addColumn<Steps>("move");
        QTest::addColumn<int>("index");
        QTest::addColumn<Held>("held");
        const auto key = [](std::uint16_t code) { return Steps([code] { Press(code); }); };
        const auto click = [](int index) { return Steps([index] { ShowAt(index); }); };
        const auto left = Steps([] { Click(TMouseButton::mbLeft, TShift::ssLeft); });
        const auto right = Steps([] { Click(TMouseButton::mbRight, TShift::ssRight); });
        const auto start = Steps(Start);
        QTest::newRow("Right") << click(0) << key(vk::Right) << 1 << Held::Prepared;
        QTest::newRow("Down") << click(2) << key(vk::Down) << 3 << Held::Prepared;
        QTest::newRow("Enter") << click(4) << key(vk::Return) << 5 << Held::Prepared;
        QTest::newRow("left button") << click(1) << left << 2 << Held::Prepared;
        QTest::newRow("Up after a step back")
            << Steps([] { ShowAt(4), Press(vk::Left); }) << key(vk::Up) << 2 << Held::Prepared;
        QTest::newRow("Left after Right")
            << Steps([] { ShowAt(2), Press(vk::Right); }) << key(vk::Left) << 2 << Held::Kept;
        QTest::newRow("Right after Left")
            << Steps([] { ShowAt(3), Press(vk::Left); }) << key(vk::Right) << 3 << Held::Kept;
        QTest::newRow("right button after the left")
            << Steps([] { ShowAt(3), Press(vk::Right); }) << right << 3 << Held::Kept;
        QTest::newRow("Home from the second")
            << Steps([] { ShowAt(0), Press(vk::Right); }) << key(vk::Home) << 0 << Held::Kept;
        QTest::newRow("End from the one before the last")
            << Steps([] { ShowAt(5), Press(vk::Left); }) << key(vk::End) << 5 << Held::Kept;
        QTest::newRow("tick after Start") << start << Steps(Tick) << 1 << Held::Prepared;
        QTest::newRow("endless show wraps") << Steps([] {
            ImageForm->Endlos->SetChecked(true);
            Start();
            for (int i = 0; i < 5; ++i) {
                Tick();
            }
        }) << Steps(Tick) << 0 << Held::Prepared;
        QTest::newRow("random tick") << Steps([] {
            ImageForm->RandomCheck->SetChecked(true);
            Start();
        }) << Steps(Tick) << -1 << Held::Prepared;
    }
    void eachMoveTakesTheHeldPicture() {
        QFETCH(Steps, before);
        QFETCH(Steps, move);
        QFETCH(int, index);
        QFETCH(Held, held);
        before();
        const QByteArray expected = held == Held::Prepared ? ImageForm->Pictures->PreparedPath()
                                                           : ImageForm->Pictures->KeptPath();
        if (index >= 0) {
            QCOMPARE(expected, PathOf(index));
        }
        const int prepared = ImageForm->Pictures->TakenPrepared();
        const int kept = ImageForm->Pictures->TakenKept();
        move();
        QCOMPARE(PathOf(CurrentIndex), expected);
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), prepared + (held == Held::Prepared ? 1 : 0));
        QCOMPARE(ImageForm->Pictures->TakenKept(), kept + (held == Held::Kept ? 1 : 0));
        QCOMPARE(ShownBytes(), FreshDisplay(ImageForm->FileListBox1->Item(CurrentIndex)).pixels);
        QVERIFY(
            ImageForm->Caption().endsWith(QStringLiteral("Bild %1 von 6").arg(CurrentIndex + 1)));
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // The generator is fixed: the picture held is exactly the one the next tick draws, prepared
    // or, when the pick is the picture just left, kept.
    void randomShowHoldsTheNextPick() {
        ImageForm->RandomCheck->SetChecked(true);
        Start();
        int taken = ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept();
        for (int tick = 0; tick < 30; ++tick) {
            const QByteArray prepared = ImageForm->Pictures->PreparedPath();
            const QByteArray held = prepared.isEmpty() ? ImageForm->Pictures->KeptPath() : prepared;
            Tick();
            QCOMPARE(PathOf(CurrentIndex), held);
            QCOMPARE(ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept(),
                     ++taken);
        }
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // What changed after the held picture's file was read, and what a display then shows: the
    // picture or the error of a display without it.
    void changesAfterTheFileWasRead_data() {
        QTest::addColumn<Steps>("hold");  // holds foto3.jpg, to be shown by the move
        QTest::addColumn<int>("key");
        QTest::addColumn<Steps>("change");
        const auto prepared = Steps([] {
            QVERIFY(ShowAt(2));
            ImageForm->Pictures->WaitUntilPrepared();  // the change comes after the file was read
        });
        const auto kept = Steps([] { ShowAt(3), Press(vk::Right); });
        const auto replaced =
            Steps([] { QVERIFY(Replace("foto3.jpg", SmallJpeg(300 + 40 * 3, 200 + 10 * 3, 99))); });
        const auto rewritten = Steps([] {
            // Same inode, other size: a program writing the file again in place.
            QVERIFY(WriteBytesAt("foto3.jpg", SmallJpeg(300 + 40 * 3, 200 + 10 * 3, 98)));
        });
        const auto removed = Steps([] { QVERIFY(std::remove("foto3.jpg") == 0); });
        const auto broken =
            Steps([] { QVERIFY(Replace("foto3.jpg", SmallJpeg(420, 230).left(400))); });
        const auto resized = Steps([] {
            ImageForm->resize(420, 300);
            QTRY_COMPARE_WITH_TIMEOUT(ImageForm->ClientWidth(), 420, 5000);
        });
        const auto altered = Steps([] { Press(vk::H); });
        const int right = vk::Right;
        const int back = vk::Left;
        QTest::newRow("prepared, file replaced") << prepared << right << replaced;
        QTest::newRow("prepared, file rewritten") << prepared << right << rewritten;
        QTest::newRow("prepared, file removed") << prepared << right << removed;
        QTest::newRow("prepared, broken file") << prepared << right << broken;
        QTest::newRow("prepared, window resized") << prepared << right << resized;
        QTest::newRow("kept, file replaced") << kept << back << replaced;
        QTest::newRow("kept, file rewritten") << kept << back << rewritten;
        QTest::newRow("kept, file removed") << kept << back << removed;
        QTest::newRow("kept, broken file") << kept << back << broken;
        QTest::newRow("kept, window resized") << kept << back << resized;
        QTest::newRow("kept, picture on screen mirrored")
            << kept << back << altered;  // the kept one is the file's, the mirror is another's
    }
    void changesAfterTheFileWasRead() {
        QFETCH(Steps, hold);
        QFETCH(int, key);
        QFETCH(Steps, change);
        hold();
        QVERIFY(ImageForm->Pictures->PreparedPath() == PathOf(3) ||
                ImageForm->Pictures->KeptPath() == PathOf(3));
        change();
        const Fresh fresh = FreshDisplay("foto3.jpg");
        Press(static_cast<std::uint16_t>(key));
        QCOMPARE(CurrentIndex, 3);
        if (fresh.error.isEmpty()) {
            QCOMPARE(app_->recorder.errors, QStringList());
            QCOMPARE(ShownBytes(), fresh.pixels);
        } else {
            QCOMPARE(app_->recorder.errors, QStringList{fresh.error});
        }
    }

    // A picture mirrored, flipped or turned on screen is not kept: coming back shows it fresh.
    void changedPictureIsNotKept_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("mirror") << int(vk::H);
        QTest::newRow("flip") << int(vk::V);
        QTest::newRow("turn left") << int(vk::L);
        QTest::newRow("turn right") << int(vk::R);
    }
    void changedPictureIsNotKept() {
        QFETCH(int, command);
        QVERIFY(ShowAt(2));
        Press(static_cast<std::uint16_t>(command));
        Press(vk::Right);
        QVERIFY(ImageForm->Pictures->KeptPath().isEmpty());
        const int kept = ImageForm->Pictures->TakenKept();
        Press(vk::Left);
        QCOMPARE(ImageForm->Pictures->TakenKept(), kept);
        QCOMPARE(ShownBytes(), FreshDisplay("foto2.jpg").pixels);
        QCOMPARE(ImageForm->Image1->Width(), ImageForm->Image1->Picture().Bitmap().Width());
    }

    // Pictures with an orientation tag or a colour profile are prepared exactly as the display
    // shows them: upright and converted.
    void taggedPicturesPreparedAsShown() {
        JpegRecipe oriented;
        oriented.width = 360;
        oriented.height = 210;
        oriented = WithOrientation(oriented, 6);
        JpegRecipe tagged;
        tagged.width = 380;
        tagged.height = 220;
        tagged.iccProfile = WideGamutRgbProfile();
        QVERIFY(WriteBytesAt("foto1.jpg", MakeJpeg(oriented)));
        QVERIFY(WriteBytesAt("foto2.jpg", MakeJpeg(WithOrientation(tagged, 3))));
        QVERIFY(ShowAt(0));
        for (const auto& [key, held] :
             {std::pair(vk::Right, Held::Prepared), std::pair(vk::Right, Held::Prepared),
              std::pair(vk::Left, Held::Kept)}) {
            const int taken = held == Held::Prepared ? ImageForm->Pictures->TakenPrepared()
                                                     : ImageForm->Pictures->TakenKept();
            Press(key);
            QCOMPARE(held == Held::Prepared ? ImageForm->Pictures->TakenPrepared()
                                            : ImageForm->Pictures->TakenKept(),
                     taken + 1);
            QCOMPARE(ShownBytes(),
                     FreshDisplay(ImageForm->FileListBox1->Item(CurrentIndex)).pixels);
        }
        // foto1.jpg stands upright: 210 x 360 fitted into 500 x 350.
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Width(), 204);
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Height(), 350);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // Held pictures are drawn in one display profile's colours: another profile lets them go,
    // and the same one keeps them.
    void otherDisplayProfileLetsHeldPicturesGo() {
        QVERIFY(ShowAt(2));
        QVERIFY(!ImageForm->Pictures->PreparedPaths().empty());
        ImageForm->Pictures->SetDisplayProfile({});
        QVERIFY(!ImageForm->Pictures->PreparedPaths().empty());
        ImageForm->Pictures->SetDisplayProfile(DisplayGamma18Profile());
        QVERIFY(ImageForm->Pictures->PreparedPaths().empty());
        QVERIFY(ImageForm->Pictures->KeptPath().isEmpty());
        // The picture the screen leaves then was drawn for the profile before: not kept.
        auto left = ImageForm->Pictures->Blank();
        left->path = PathOf(2);
        left->jpeg.SetDisplayProfile({});
        ImageForm->Pictures->Keep(std::move(left));
        QVERIFY(ImageForm->Pictures->KeptPath().isEmpty());
        auto current = ImageForm->Pictures->Blank();
        current->path = PathOf(2);
        current->jpeg.SetDisplayProfile(DisplayGamma18Profile());
        ImageForm->Pictures->Keep(std::move(current));
        QCOMPARE(ImageForm->Pictures->KeptPath(), PathOf(2));
    }

    // Once the first moves have made the kept, the prepared and the spare pictures, moving on
    // draws into their storage rather than into storage of its own. Seen on the bitmaps
    // themselves: in a folder of nine, two prepared ahead, the first six pictures fill the client
    // area (500 x 350, 525,000 bytes), the last three only 500 x 250 (375,000 bytes); drawn into
    // the storage held, each of those holds the large storage it was drawn into, where fresh
    // storage would be its own size.
    void storageGoesRound() {
        constexpr std::size_t kLarge = std::size_t{500} * 3 * 350;
        ImageForm->Pictures->SetAheadCores(2);
        const WorkingFolder round;
        for (int i = 0; i < 9; ++i) {
            QVERIFY(
                WriteBytes(round.File(QStringLiteral("runde%1.jpg").arg(i)),
                           SmallJpeg(400, i < 6 ? 280 : 200, static_cast<std::uint32_t>(i + 20))));
        }
        ImageForm->DirectoryListBox1->SetDirectory(ImageForm->DirectoryListBox1->Root(),
                                                   round.PathBytes());
        QCOMPARE(ImageForm->FileListBox1->Count(), 9);
        QVERIFY(ShowAt(0));
        const TBitmap& screen = ImageForm->Image1->Picture().Bitmap();
        for (int index = 1; index < 9; ++index) {
            Press(vk::Right);
            QCOMPARE(CurrentIndex, index);
            QCOMPARE(QSize(screen.Width(), screen.Height()), QSize(500, index < 6 ? 350 : 250));
            QCOMPARE(screen.StorageBytes(), kLarge);
            QCOMPARE(ShownBytes(), FreshDisplay(ImageForm->FileListBox1->Item(index)).pixels);
        }
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), 9);  // the double-click's too
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // When the program is idle, storage kept only for reuse goes: after pictures at a large
    // window size and then at a small one, the screen bitmap and the finished preparations hold
    // what their small pictures need, not the large ones' storage. What is shown stays, and the
    // moves after it still take what is held.
    void idleFitsStorageToPictures() {
        QVERIFY(ShowAt(0));
        Press(vk::Right);
        // The picture ahead is drawn at the large size before the window shrinks, so that the
        // next display at the small one draws into its storage.
        ImageForm->Pictures->WaitUntilPrepared();
        ImageForm->resize(100, 70);
        QCoreApplication::processEvents();
        Press(vk::Right);
        ImageForm->Pictures->WaitUntilPrepared();
        const std::vector<std::uint8_t> shown = ShownBytes();
        const long long before = AllocatedBytes();
        ImageForm->FitStorage();
        const long long after = AllocatedBytes();
        // The screen bitmap alone held a picture of about 500 x 340 before (3 bytes a pixel).
        QVERIFY2(before - after >= 400000,
                 qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
        QCOMPARE(ShownBytes(), shown);
        const int prepared = ImageForm->Pictures->TakenPrepared();
        Press(vk::Right);
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), prepared + 1);
        QCOMPARE(ShownBytes(), FreshDisplay("foto3.jpg").pixels);
        Press(vk::Left);
        QCOMPARE(ShownBytes(), FreshDisplay("foto2.jpg").pixels);
    }

    // In browse mode the hidden picture box's screen image goes too; the next show paints the
    // same pixels from a fresh one.
    void idleLetsTheHiddenScreenImageGo() {
        QVERIFY(ShowAt(1));
        const QImage painted = ImageForm->Image1->grab().toImage();
        QVERIFY(ImageForm->Image1->ScreenBytes() > 0);
        ImageForm->FitStorage();
        QVERIFY(ImageForm->Image1->ScreenBytes() > 0);  // shown: it stays
        Press(vk::Escape);
        const std::size_t before = ImageForm->PictureBytes();
        ImageForm->FitStorage();
        QCOMPARE(ImageForm->Image1->ScreenBytes(), std::size_t{0});
        QVERIFY(ImageForm->PictureBytes() < before);
        QVERIFY(ShowAt(1));
        QCOMPARE(ImageForm->Image1->grab().toImage(), painted);
    }

    // An error while preparing is never shown then; the display raises it with today's text.
    void errorOnlyAtTheDisplay() {
        QVERIFY(WriteBytesAt("foto3.jpg", QByteArray(5000, '\x5a')));
        QVERIFY(ShowAt(2));
        const Fresh fresh = FreshDisplay("foto3.jpg");
        QVERIFY(fresh.error.startsWith(QStringLiteral("JPEG error #")));
        ImageForm->Pictures->WaitUntilPrepared();  // the worker failed
        QCoreApplication::processEvents();
        QCOMPARE(app_->recorder.errors, QStringList());
        Press(vk::Right);
        QCOMPARE(app_->recorder.errors, QStringList{fresh.error});
        QCOMPARE(CurrentIndex, 3);
        // The failed display left nothing to keep: the step back decodes afresh.
        const int kept = ImageForm->Pictures->TakenKept();
        Press(vk::Left);
        QCOMPARE(ImageForm->Pictures->TakenKept(), kept);
        QCOMPARE(ShownBytes(), FreshDisplay("foto2.jpg").pixels);
    }

    // Browse mode keeps nothing of the show and prepares what the next action would show: the
    // selected picture (a double-click's first click selects it), then Start's first one. The
    // double-click and Start take them.
    void browseModePreparesTheNextAction_data() {
        QTest::addColumn<Steps>("before");
        QTest::addColumn<QList<int>>("prepared");
        QTest::addColumn<Steps>("action");
        QTest::addColumn<int>("index");
        const auto select = [](int index) {
            return Steps([index] { ImageForm->FileListBox1->SetItemIndex(index); });
        };
        const auto doubleClick = Steps([] {
            ImageForm->FileListBox1DblClick(nullptr);
            QVERIFY(Settle());
        });
        const auto start = Steps(Start);
        QTest::newRow("nothing selected, Start") << Steps([] {}) << QList<int>{0} << start << 0;
        QTest::newRow("selected, double-click")
            << select(3) << QList<int>{3, 0} << doubleClick << 3;
        QTest::newRow("selected, Start") << select(3) << QList<int>{3, 0} << start << 0;
        QTest::newRow("first selected, double-click")
            << select(0) << QList<int>{0} << doubleClick << 0;
        QTest::newRow("back from the show, double-click")
            << Steps([] { ShowAt(2), Press(vk::Right), Press(vk::Escape); }) << QList<int>{2, 0}
            << doubleClick << 2;
        QTest::newRow("another folder, Start") << Steps([] {
            ImageForm->FileListBox1->SetDirectory(CurrentDirectory() + "/Unterordner");
        }) << QList<int>{0} << start << 0;
        QTest::newRow("window resized, Start") << Steps([] {
            ImageForm->resize(420, 300);
            QTRY_COMPARE_WITH_TIMEOUT(ImageForm->ClientWidth(), 420, 5000);
        }) << QList<int>{0} << start << 0;
    }
    void browseModePreparesTheNextAction() {
        QFETCH(Steps, before);
        QFETCH(QList<int>, prepared);
        QFETCH(Steps, action);
        QFETCH(int, index);
        before();
        QVERIFY(ImageForm->FileListBox1->Visible());
        QVERIFY(ImageForm->Pictures->KeptPath().isEmpty());
        std::vector<QByteArray> paths;
        for (const int i : prepared) {
            paths.push_back(PathOf(i));
        }
        QCOMPARE(ImageForm->Pictures->PreparedPaths(), paths);
        const int taken = ImageForm->Pictures->TakenPrepared();
        action();
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), taken + 1);
        QCOMPARE(ShownBytes(), FreshDisplay(ImageForm->FileListBox1->Item(index)).pixels);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // How many are prepared ahead: one for each core beyond the window's, as many as fit in a
    // quarter of the memory available and in 512 MiB, each counted at twice its fitted bitmap
    // (three bytes a pixel); at least one. A 1920 x 1080 picture counts 12,441,600 bytes, a
    // 3840 x 2160 one 49,766,400.
    void picturesAheadFollowCoresAndMemory_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("ahead");
        constexpr qint64 kGiB = qint64{1} << 30;
        QTest::newRow("two cores: one") << 1920 << 1080 << 1 << 8 * kGiB << 1;
        QTest::newRow("eight cores: seven") << 1920 << 1080 << 7 << 8 * kGiB << 7;
        QTest::newRow("memory unknown: the 512 MiB") << 1920 << 1080 << 7 << qint64{0} << 7;
        QTest::newRow("100 MiB available: two") << 1920 << 1080 << 7 << (qint64{100} << 20) << 2;
        QTest::newRow("a 4K screen, sixteen cores: ten in 512 MiB")
            << 3840 << 2160 << 15 << 64 * kGiB << 10;
        QTest::newRow("almost nothing available: still one")
            << 1920 << 1080 << 7 << (qint64{1} << 20) << 1;
        QTest::newRow("no cores counted: one") << 800 << 600 << 0 << 8 * kGiB << 1;
    }
    void picturesAheadFollowCoresAndMemory() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, cores);
        QFETCH(qint64, available);
        QFETCH(int, ahead);
        QCOMPARE(PicturesAhead(width, height, cores, available), ahead);
    }

    // With cores to spare, the pictures after the one shown in the direction of travel are
    // prepared, each on a worker of its own; at the end of the list they stop, unless the
    // endless show goes round; a move onto one of them takes it, and those still wanted stay.
    void severalPreparedInTheDirectionOfTravel_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("prepared");
        QTest::addColumn<Steps>("onward");
        const Steps right([] { Press(vk::Right); });
        const Steps left([] { Press(vk::Left); });
        QTest::newRow("forward") << Steps([] { ShowAt(0); }) << 0 << QList<int>{1, 2, 3} << right;
        QTest::newRow("forward again, from what was prepared")
            << Steps([] { ShowAt(0), Press(vk::Right); }) << 1 << QList<int>{2, 3, 4} << right;
        QTest::newRow("back") << Steps([] { ShowAt(5), Press(vk::Left); }) << 4
                              << QList<int>{3, 2, 1} << left;
        QTest::newRow("back near the start")
            << Steps([] { ShowAt(2), Press(vk::Left); }) << 1 << QList<int>{0} << left;
        QTest::newRow("the end of the list")
            << Steps([] { ShowAt(4); }) << 4 << QList<int>{5} << right;
        QTest::newRow("the endless show goes round") << Steps([] {
            ShowAt(4);
            ImageForm->Endlos->SetChecked(true);
            Tick();
        }) << 5 << QList<int>{0, 1, 2} << Steps(Tick);
    }
    void severalPreparedInTheDirectionOfTravel() {
        QFETCH(Steps, steps);
        QFETCH(int, index);
        QFETCH(QList<int>, prepared);
        QFETCH(Steps, onward);
        ImageForm->Pictures->SetAheadCores(3);
        steps();
        QCOMPARE(CurrentIndex, index);
        std::vector<QByteArray> paths;
        for (const int i : prepared) {
            paths.push_back(PathOf(i));
        }
        QCOMPARE(ImageForm->Pictures->PreparedPaths(), paths);
        ImageForm->Pictures->WaitUntilPrepared();
        // Each move onward takes its picture from them, none loaded for the display itself.
        const int loads = ImageForm->Pictures->LoadsStarted();
        const int taken = ImageForm->Pictures->TakenPrepared();
        for (qsizetype step = 0; step < prepared.size(); ++step) {
            onward();
            QCOMPARE(CurrentIndex, prepared[step]);
            QCOMPARE(ShownBytes(),
                     FreshDisplay(ImageForm->FileListBox1->Item(CurrentIndex)).pixels);
            QCOMPARE(ImageForm->Pictures->TakenPrepared(), taken + static_cast<int>(step) + 1);
        }
        QCOMPARE(ImageForm->Pictures->LoadsStarted(), loads);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // A new list of preparations keeps those still named, running or done: only the new name
    // is handed to a worker, the others are neither stopped nor read again.
    void stillNamedPreparationsCarryOn() {
        ImageForm->Pictures->SetAheadCores(3);
        QVERIFY(ShowAt(0));
        QCOMPARE(ImageForm->Pictures->PreparedPaths(),
                 (std::vector<QByteArray>{PathOf(1), PathOf(2), PathOf(3)}));
        const int started = ImageForm->Pictures->PreparationsStarted();
        ImageForm->Pictures->Prepare(
            {ImageForm->FileListBox1->Item(2), ImageForm->FileListBox1->Item(3),
             ImageForm->FileListBox1->Item(4)},
            ImageForm->DeviceClientWidth(), ImageForm->DeviceClientHeight());
        QCOMPARE(ImageForm->Pictures->PreparationsStarted(), started + 1);
        QCOMPARE(ImageForm->Pictures->PreparedPaths(),
                 (std::vector<QByteArray>{PathOf(2), PathOf(3), PathOf(4)}));
        ImageForm->Pictures->WaitUntilPrepared();
        const int taken = ImageForm->Pictures->TakenPrepared();
        ImageForm->Pictures->SetAheadCores(1);  // from here on one ahead, as before
        for (int index = 2; index <= 4; ++index) {
            ShowAt(index);
            QCOMPARE(ShownBytes(), FreshDisplay(ImageForm->FileListBox1->Item(index)).pixels);
        }
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), taken + 3);
        QCOMPARE(app_->recorder.errors, QStringList());
    }
};

QTEST_MAIN(TestDecodeAhead)
#include "tst_decodeahead.moc"

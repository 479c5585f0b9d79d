// Decoding ahead: the picture prepared on the worker equals a fresh display byte for byte; the
// choice of the picture follows the move (and the random show's next pick); a file replaced or
// removed after its preparation, an error while preparing, a move the other way, a changed client
// size and the return to browse mode all give exactly what a display without it gives.
#include "ImageWin/ImageWin.h"
#include "platform/Errors.h"
#include "platform/KeyCodes.h"
#include "platform/RunTime.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <cstdio>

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
        TJPEGImage jpeg;
        jpeg.LoadFromFile(name);
        TBitmap bitmap;
        DrawFitted(jpeg, ImageForm->ClientWidth(), ImageForm->ClientHeight(), bitmap);
        fresh.pixels = BitmapBytes(bitmap);
    } catch (const Exception& error) {
        fresh.error = WithFullStop(error.Message());
    }
    return fresh;
}

QByteArray PathOf(int index) {
    return JoinPath(CurrentDirectory(), ImageForm->FileListBox1->Item(index));
}

void Key(std::uint16_t key) {
    ImageForm->KeyDown(key, {});
}

// Replaces the file by a new one under the same name (a new inode), as an editor saving does.
bool Replace(const QByteArray& name, const QByteArray& bytes) {
    const QByteArray temporary = name + ".neu";
    return WriteBytesAt(temporary, bytes) && std::rename(temporary, name) == 0;
}

}  // namespace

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
        QVERIFY(ImageForm->Ahead->Enabled());
    }
    void cleanup() { CloseWindow(); }

    // Each move names the picture of the move after it, and that move takes the prepared pixels,
    // which are those of a fresh display.
    void movesTakeThePreparedPicture_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("next");
        QTest::newRow("Right") << 0 << int(vk::Right) << 1;
        QTest::newRow("Down") << 2 << int(vk::Down) << 3;
        QTest::newRow("Enter") << 4 << int(vk::Return) << 5;
        QTest::newRow("Left") << 4 << int(vk::Left) << 3;
        QTest::newRow("Up") << 1 << int(vk::Up) << 0;
    }
    void movesTakeThePreparedPicture() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, next);
        // A double-click counts as a move forward; for the moves back, one move back from the
        // picture after start brings the show to start.
        const bool back = key == vk::Left || key == vk::Up;
        ImageForm->FileListBox1->SetItemIndex(back ? start + 1 : start);
        ImageForm->FileListBox1DblClick(nullptr);
        if (back) {
            Key(static_cast<std::uint16_t>(key));
        }
        QCOMPARE(CurrentIndex, start);
        QCOMPARE(ImageForm->Ahead->PreparedPath(), PathOf(next));
        const int taken = ImageForm->Ahead->TakenCount();
        Key(static_cast<std::uint16_t>(key));
        QCOMPARE(CurrentIndex, next);
        QCOMPARE(ImageForm->Ahead->TakenCount(), taken + 1);
        QCOMPARE(BitmapBytes(ImageForm->Image1->Picture().Bitmap()),
                 FreshDisplay(ImageForm->FileListBox1->Item(next)).pixels);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    void mouseAndTicks() {
        ImageForm->Button1->Click();  // Start: picture 0, the show runs
        QCOMPARE(ImageForm->Ahead->PreparedPath(), PathOf(1));
        ImageForm->Timer1Timer(ImageForm->Timer1);
        QCOMPARE(CurrentIndex, 1);
        QCOMPARE(ImageForm->Ahead->TakenCount(), 1);
        QCOMPARE(ImageForm->Ahead->PreparedPath(), PathOf(2));
        // The right button goes back: its picture is named next.
        ImageForm->FormMouseDown(nullptr, TMouseButton::mbRight, {TShift::ssRight}, 5, 5);
        QCOMPARE(CurrentIndex, 0);
        QCOMPARE(ImageForm->Ahead->TakenCount(), 1);  // prepared forward, moved back
        ImageForm->FormMouseDown(nullptr, TMouseButton::mbLeft, {TShift::ssLeft}, 5, 5);
        QCOMPARE(CurrentIndex, 1);
        // At the end of an endless show the first picture comes next.
        ImageForm->Endlos->SetChecked(true);
        Key(static_cast<std::uint16_t>(vk::End));
        PrepareAhead(TMove::Show);
        QCOMPARE(ImageForm->Ahead->PreparedPath(), PathOf(0));
        ImageForm->Timer1Timer(ImageForm->Timer1);
        QCOMPARE(CurrentIndex, 0);
        QCOMPARE(BitmapBytes(ImageForm->Image1->Picture().Bitmap()),
                 FreshDisplay(ImageForm->FileListBox1->Item(0)).pixels);
    }

    // The generator is fixed: the prepared picture is exactly the one the next tick draws.
    void randomShowPreparesTheNextPick() {
        ImageForm->RandomCheck->SetChecked(true);
        ImageForm->Button1->Click();
        int taken = ImageForm->Ahead->TakenCount();
        for (int tick = 0; tick < 30; ++tick) {
            const QByteArray prepared = ImageForm->Ahead->PreparedPath();
            ImageForm->Timer1Timer(ImageForm->Timer1);
            QCOMPARE(PathOf(CurrentIndex), prepared);
            QCOMPARE(ImageForm->Ahead->TakenCount(), ++taken);
        }
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // What changed since the preparation, and what a display then shows.
    void changesAfterThePreparation_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("file replaced") << "replaced";
        QTest::newRow("file removed") << "removed";
        QTest::newRow("broken file") << "broken";
        QTest::newRow("window resized") << "resized";
        QTest::newRow("other direction") << "back";
    }
    void changesAfterThePreparation() {
        QFETCH(QString, change);
        ImageForm->FileListBox1->SetItemIndex(2);
        ImageForm->FileListBox1DblClick(nullptr);
        QCOMPARE(ImageForm->Ahead->PreparedPath(), PathOf(3));
        const QByteArray next = ImageForm->FileListBox1->Item(3);
        ImageForm->Ahead->WaitUntilPrepared();  // the change comes after the file was read
        int expectedIndex = 3;
        if (change == "replaced") {
            QVERIFY(Replace(next, SmallJpeg(300 + 40 * 3, 200 + 10 * 3, 99)));
        } else if (change == "removed") {
            QVERIFY(std::remove(next.constData()) == 0);
        } else if (change == "broken") {
            QVERIFY(Replace(next, SmallJpeg(420, 230).left(400)));
        } else if (change == "resized") {
            ImageForm->resize(420, 300);
            QTRY_COMPARE_WITH_TIMEOUT(ImageForm->ClientWidth(), 420, 5000);
        }
        const Fresh fresh =
            FreshDisplay(change == "back" ? ImageForm->FileListBox1->Item(1) : next);
        const int taken = ImageForm->Ahead->TakenCount();
        Key(static_cast<std::uint16_t>(change == "back" ? vk::Left : vk::Right));
        if (change == "back") {
            expectedIndex = 1;
        }
        QCOMPARE(CurrentIndex, expectedIndex);
        QCOMPARE(ImageForm->Ahead->TakenCount(), taken);
        if (fresh.error.isEmpty()) {
            QCOMPARE(app_->recorder.errors, QStringList());
            QCOMPARE(BitmapBytes(ImageForm->Image1->Picture().Bitmap()), fresh.pixels);
        } else {
            QCOMPARE(app_->recorder.errors, QStringList{fresh.error});
        }
    }

    // An error while preparing is never shown then; the display raises it with today's text.
    void errorOnlyAtTheDisplay() {
        QVERIFY(WriteBytesAt("foto3.jpg", QByteArray(5000, '\x5a')));
        ImageForm->FileListBox1->SetItemIndex(2);
        ImageForm->FileListBox1DblClick(nullptr);
        const Fresh fresh = FreshDisplay("foto3.jpg");
        QVERIFY(fresh.error.startsWith(QStringLiteral("JPEG error #")));
        ImageForm->Ahead->Discard();  // waits for the worker, which failed
        ImageForm->Ahead->Prepare("foto3.jpg", ImageForm->ClientWidth(), ImageForm->ClientHeight());
        QCoreApplication::processEvents();
        QCOMPARE(app_->recorder.errors, QStringList());
        Key(static_cast<std::uint16_t>(vk::Right));
        QCOMPARE(app_->recorder.errors, QStringList{fresh.error});
        QCOMPARE(CurrentIndex, 3);
    }

    // Browse mode keeps nothing prepared, and nothing is prepared there.
    void browseModeDropsThePreparation() {
        ImageForm->FileListBox1->SetItemIndex(0);
        ImageForm->FileListBox1DblClick(nullptr);
        QVERIFY(!ImageForm->Ahead->PreparedPath().isEmpty());
        Key(static_cast<std::uint16_t>(vk::Escape));
        QVERIFY(ImageForm->Ahead->PreparedPath().isEmpty());
        PrepareAhead(TMove::Forward);
        QVERIFY(ImageForm->Ahead->PreparedPath().isEmpty());
    }
};

QTEST_MAIN(TestDecodeAhead)
#include "tst_decodeahead.moc"

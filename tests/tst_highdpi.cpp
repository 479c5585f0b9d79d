// The window on a screen scaled by QT_SCALE_FACTOR (CTest runs this at 2 and at 1.5): pictures
// are fitted and drawn in screen pixels, so each bitmap pixel lands on one screen pixel; the
// picture box measures the bitmap in window units, never beyond the client area and without a
// seam at its edge; the caption keeps the window's own size; a turn refits in screen pixels; the
// decode ahead prepares for the screen size; the size in screen pixels the window holds follows
// its resizes.
#include "ImageWin/ImageWin.h"
#include "platform/base/FitRule.h"
#include "platform/components/KeyCodes.h"
#include "platform/components/NativeWindow.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <QtTest>
#include <cmath>
#include <cstdlib>

namespace {

// The picture box as it is on screen, in screen pixels.
QImage ScreenOfPictureBox() {
    return ImageForm->Image1->grab().toImage().convertToFormat(QImage::Format_RGB888);
}

// The bitmap's pixels in the order and layout of an RGB888 image's rows.
bool ScreenEqualsBitmap(const QImage& screen, const TBitmap& bitmap, QString& where) {
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        const uchar* shown = screen.constScanLine(y);
        for (std::ptrdiff_t x = 0; x < bitmap.Width(); ++x) {
            if (shown[3 * x] != row[3 * x + 2] || shown[3 * x + 1] != row[3 * x + 1] ||
                shown[3 * x + 2] != row[3 * x]) {
                where = QStringLiteral("x %1, y %2").arg(x).arg(y);
                return false;
            }
        }
    }
    return true;
}

// A picture of one-pixel black and white squares, stored without subsampling at the highest
// quality so that neighbouring pixels stay far apart after decoding.
QByteArray Checkerboard(int width, int height) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.lumaH = recipe.lumaV = 1;
    recipe.quality = 100;
    recipe.colour = FixtureColour::Grey;
    recipe.checkerboard = true;
    return MakeJpeg(recipe);
}

}  // namespace

class TestHighDpi : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() {
        StartApplication();
        ratio_ = std::atof(qgetenv("QT_SCALE_FACTOR").constData());
        QVERIFY2(ratio_ > 1, "run with QT_SCALE_FACTOR above 1");
    }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        QVERIFY(WriteBytesAt("breit.jpg", SmallJpeg(800, 400, 3)));
        QVERIFY(WriteBytesAt("hoch.jpg", SmallJpeg(400, 300, 4)));
        QVERIFY(WriteBytesAt("knapp.jpg", SmallJpeg(800, 401, 5)));
        // As wide as the client area in screen pixels, so that it is shown unscaled.
        const int width = DeviceSize(500, ratio_);
        QVERIFY(WriteBytesAt("schach.jpg", Checkerboard(width, width / 2)));
        QVERIFY(AddFolderClutter(folder_->PathBytes()));
        QVERIFY(OpenWindow(500, 350, true));
        QCOMPARE(ImageForm->DevicePixelRatio(), ratio_);
    }
    void cleanup() { CloseWindow(); }

    void displayInScreenPixels_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::newRow("wide: fills the width") << 0 << 800 << 400;
        QTest::newRow("fills the height") << 1 << 400 << 300;
        QTest::newRow("a half in the fit") << 2 << 800 << 401;
    }
    void displayInScreenPixels() {
        QFETCH(int, index);
        QFETCH(int, W);
        QFETCH(int, H);
        QVERIFY(ShowAt(index));
        const int cw = DeviceSize(500, ratio_);
        const int ch = DeviceSize(350, ratio_);
        const TRect fitted = FittedRect(W, H, cw, ch);
        const TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
        QCOMPARE(bitmap.Width(), fitted.Width());
        QCOMPARE(bitmap.Height(), fitted.Height());
        // The pixels are the full decode sampled to the screen size.
        DecodedPicture full;
        QFile file(QString::fromLatin1(ImageForm->FileListBox1->Item(index)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(ReferenceDecode(file.readAll(), full));
        QCOMPARE(BitmapBytes(bitmap), SampleNearest(full, bitmap.Width(), bitmap.Height()));
        // The box holds the bitmap in window units, within the client area.
        TImage* box = ImageForm->Image1;
        QCOMPARE(box->Width(), int(std::ceil(bitmap.Width() / ratio_ - 1e-6)));
        QCOMPARE(box->Height(), int(std::ceil(bitmap.Height() / ratio_ - 1e-6)));
        QVERIFY(box->Width() <= 500 && box->Height() <= 350);
        // On screen each bitmap pixel is one screen pixel.
        const QImage screen = ScreenOfPictureBox();
        QVERIFY(screen.width() >= bitmap.Width() && screen.height() >= bitmap.Height());
        QString where;
        QVERIFY2(ScreenEqualsBitmap(screen, bitmap, where), qPrintable(where));
        // The caption keeps the window's own size.
        QCOMPARE(ImageForm->Caption(),
                 QStringLiteral("%1 (%2 x %3)        Bild %4 von 4")
                     .arg(QString::fromLatin1(ImageForm->FileListBox1->Item(index)))
                     .arg(ImageForm->Width())
                     .arg(ImageForm->Height())
                     .arg(index + 1));
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // A picture that fills the client width reaches its last screen pixel: no seam of
    // background at the right edge, and nothing beyond it.
    void noSeamAtTheEdge() {
        QVERIFY(ShowAt(0));
        const QImage window = ImageForm->grab().toImage().convertToFormat(QImage::Format_RGB888);
        const TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
        QCOMPARE(bitmap.Width(), window.width());
        const int y = bitmap.Height() / 2;
        const std::uint8_t* last = bitmap.ScanLine(y) + 3 * std::ptrdiff_t{bitmap.Width() - 1};
        const uchar* shown = window.constScanLine(y) + 3 * std::ptrdiff_t{window.width() - 1};
        QCOMPARE(int(shown[0]), int(last[2]));
        QCOMPARE(int(shown[2]), int(last[0]));
    }

    // A one-pixel checkerboard of the screen's width shows as alternating neighbouring screen
    // pixels, not as blocks.
    void checkerboardShowsAtScreenResolution() {
        const int width = ImageForm->DeviceClientWidth();
        QCOMPARE(ImageForm->FileListBox1->Item(3), QByteArray("schach.jpg"));
        QVERIFY(ShowAt(3));
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Width(), width);
        const QImage screen = ScreenOfPictureBox();
        int alternations = 0;
        int pairs = 0;
        for (int y = 0; y < width / 2; y += 37) {
            const uchar* row = screen.constScanLine(y);
            for (std::ptrdiff_t x = 0; x + 1 < width; ++x) {
                ++pairs;
                alternations += std::abs(int(row[3 * x]) - int(row[3 * x + 3])) > 128 ? 1 : 0;
            }
        }
        QCOMPARE(alternations, pairs);
    }

    // A turn refits the turned bitmap in screen pixels and sizes the box in window units. Worked
    // out by hand for breit.jpg (800 x 400) in the 500 x 350 client area: at scale 2 the client
    // area is 1000 x 700 screen pixels, the picture 1000 x 500, turned 500 x 1000, refitted by
    // 700 / 1000 to 350 x 700 screen pixels, 175 x 350 window units; at 1.5 it is 750 x 525, the
    // picture 750 x 375, turned 375 x 750, refitted by 525 / 750 to 262.5 (to even: 262) x 525
    // screen pixels, 174.67 (up: 175) x 350 window units.
    void turnRefitsInScreenPixels() {
        QVERIFY(ShowAt(0));
        ImageForm->KeyDown(vk::R, {});
        const TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
        const bool twofold = ratio_ == 2.0;
        QVERIFY(twofold || ratio_ == 1.5);
        QCOMPARE(QSize(bitmap.Width(), bitmap.Height()),
                 twofold ? QSize(500, 1000) : QSize(375, 750));
        TImage* box = ImageForm->Image1;
        QVERIFY(box->Stretch());
        QCOMPARE(QSize(box->Width(), box->Height()), QSize(175, 350));
    }

    // The picture store prepares for the client area in screen pixels: the next picture is taken.
    void decodeAheadPreparesForTheScreen() {
        QVERIFY(ShowAt(0));
        const int taken = ImageForm->Pictures->TakenPrepared();
        ImageForm->KeyDown(vk::Right, {});
        QVERIFY(Settle());
        QCOMPARE(ImageForm->Pictures->TakenPrepared(), taken + 1);
        TBitmap fresh;
        DrawFresh(ImageForm->FileListBox1->Item(1), fresh);
        QCOMPARE(ShownBytes(), BitmapBytes(fresh));
    }

    // The client area in screen pixels that the window holds follows a resize and is what the
    // window system's size, or the rounding of the size in window units, gives then; a display
    // after it fits the picture to that size.
    void deviceSizeFollowsAResize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("larger") << 640 << 480;
        QTest::newRow("a half at 1.5 rounded to even") << 333 << 335;
        QTest::newRow("smaller") << 201 << 99;
    }
    void deviceSizeFollowsAResize() {
        QFETCH(int, width);
        QFETCH(int, height);
        QCOMPARE(ImageForm->DeviceClientWidth(), DeviceSize(500, ratio_));
        QCOMPARE(ImageForm->DeviceClientHeight(), DeviceSize(350, ratio_));
        ImageForm->SetClientSize(width, height);
        QTRY_COMPARE(ImageForm->ClientWidth(), width);
        QTRY_COMPARE(ImageForm->ClientHeight(), height);
        QCOMPARE(ImageForm->DevicePixelRatio(), ratio_);
        const QSize native = NativeWindowSize(*ImageForm);
        QTRY_COMPARE(ImageForm->DeviceClientWidth(),
                     native.isEmpty() ? DeviceSize(width, ratio_) : native.width());
        QTRY_COMPARE(ImageForm->DeviceClientHeight(),
                     native.isEmpty() ? DeviceSize(height, ratio_) : native.height());
        QVERIFY(ShowAt(0));
        const TRect fitted =
            FittedRect(800, 400, ImageForm->DeviceClientWidth(), ImageForm->DeviceClientHeight());
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Width(), fitted.Width());
        QCOMPARE(ImageForm->Image1->Picture().Bitmap().Height(), fitted.Height());
    }

  private:
    double ratio_ = 1;
};

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"

// The bitmap transforms: the pixel mappings, their identities, tiny and empty bitmaps, and the
// change notification that makes a picture box repaint; the bitmap's screen image.
#include "Unit7/Unit7.h"
#include "platform/base/Graphics.h"

#include <QtTest>
#include <cstring>
#include <random>

namespace {

using Transform = void (*)(TBitmap&);

// Pixel values as one number each: blue, green, red read little-endian.
std::vector<std::uint32_t> Pixels(const TBitmap& bitmap) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::ptrdiff_t x = 0; x < bitmap.Width(); ++x) {
            out.push_back(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
        }
    }
    return out;
}

void Fill(TBitmap& bitmap, int width, int height, const std::vector<std::uint32_t>& pixels) {
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            const std::uint32_t v = pixels[static_cast<std::size_t>(y) * width + x];
            row[3 * x] = v & 0xFF;
            row[3 * x + 1] = (v >> 8) & 0xFF;
            row[3 * x + 2] = (v >> 16) & 0xFF;
        }
    }
}

std::vector<std::uint32_t> Noise(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
    for (auto& v : out) {
        v = rng() & 0xFFFFFF;
    }
    return out;
}

// A transform with where it puts the pixel at x, y of a w x h bitmap, and whether it turns.
struct Move {
    Transform apply = nullptr;
    bool turns = false;
    QPoint (*target)(int x, int y, int w, int h) = nullptr;
};

const Move kMirror{MirrorBitmap, false,
                   [](int x, int y, int w, int) { return QPoint(w - 1 - x, y); }};
const Move kFlip{FlipBitmap, false, [](int x, int y, int, int h) { return QPoint(x, h - 1 - y); }};
const Move kLeft{RotateBitmapLeft, true,
                 [](int x, int y, int w, int) { return QPoint(y, w - 1 - x); }};
const Move kRight{RotateBitmapRight, true,
                  [](int x, int y, int, int h) { return QPoint(h - 1 - y, x); }};

void AddEveryMove() {
    QTest::addColumn<Move>("move");
    QTest::newRow("mirror") << kMirror;
    QTest::newRow("flip") << kFlip;
    QTest::newRow("left") << kLeft;
    QTest::newRow("right") << kRight;
}

}  // namespace

Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(std::vector<Transform>)

class TestUnit7 : public QObject {
    Q_OBJECT

  private slots:
    // CTest runs this program twice, the second time with the SSSE3 path switched off, so that
    // the plain path is tested on machines that have SSSE3.
    void initTestCase() {
        if (qEnvironmentVariableIsSet("LUMOSKOP_NO_SSSE3")) {
            QVERIFY(!TransformsUseSsse3());
        }
        qInfo("transforms use SSSE3: %s", TransformsUseSsse3() ? "yes" : "no");
    }

    // The 3 x 2 bitmap a b c / d e f.
    void smallExample_data() {
        QTest::addColumn<Move>("move");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("rows");
        QTest::newRow("mirrored") << kMirror << 3 << 2 << "cba/fed";
        QTest::newRow("flipped") << kFlip << 3 << 2 << "def/abc";
        QTest::newRow("turned left") << kLeft << 2 << 3 << "cf/be/ad";
        QTest::newRow("turned right") << kRight << 2 << 3 << "da/eb/fc";
    }
    void smallExample() {
        QFETCH(Move, move);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, rows);
        TBitmap bitmap;
        Fill(bitmap, 3, 2, {'a', 'b', 'c', 'd', 'e', 'f'});
        move.apply(bitmap);
        QCOMPARE(bitmap.Width(), width);
        QCOMPARE(bitmap.Height(), height);
        QString shown;
        const auto pixels = Pixels(bitmap);
        for (int y = 0; y < height; ++y) {
            if (y > 0)
                shown += '/';
            for (int x = 0; x < width; ++x)
                shown += QChar(static_cast<char16_t>(pixels[y * width + x]));
        }
        QCOMPARE(shown, rows);
    }

    // Every pixel, last row and column included, against the mapping on an odd size.
    void mappingOnOddSize_data() { AddEveryMove(); }
    void mappingOnOddSize() {
        QFETCH(Move, move);
        // More than one tile each way with partial tiles and groups; whole groups of four; tiny.
        for (const QSize size : {QSize(101, 67), QSize(64, 36), QSize(6, 5), QSize(3, 9)}) {
            const int W = size.width(), H = size.height();
            const auto source = Noise(W * H, 7);
            TBitmap bitmap;
            Fill(bitmap, W, H, source);
            move.apply(bitmap);
            QCOMPARE(bitmap.Width(), move.turns ? H : W);
            QCOMPARE(bitmap.Height(), move.turns ? W : H);
            const auto result = Pixels(bitmap);
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const QPoint to = move.target(x, y, W, H);
                    if (result[static_cast<std::size_t>(to.y()) * bitmap.Width() + to.x()] !=
                        source[static_cast<std::size_t>(y) * W + x]) {
                        QFAIL(qPrintable(QStringLiteral("%1 x %2: pixel %3,%4 misplaced")
                                             .arg(W)
                                             .arg(H)
                                             .arg(x)
                                             .arg(y)));
                    }
                }
            }
        }
    }

    void identities_data() {
        using Steps = std::vector<Transform>;
        const Transform left = RotateBitmapLeft, right = RotateBitmapRight;
        QTest::addColumn<Steps>("steps");
        QTest::newRow("four left turns") << Steps{left, left, left, left};
        QTest::newRow("four right turns") << Steps{right, right, right, right};
        QTest::newRow("two mirrors") << Steps{MirrorBitmap, MirrorBitmap};
        QTest::newRow("two flips") << Steps{FlipBitmap, FlipBitmap};
        QTest::newRow("left then right") << Steps{left, right};
        QTest::newRow("mirror flip = two turns") << Steps{MirrorBitmap, FlipBitmap, right, right};
    }
    void identities() {
        QFETCH(std::vector<Transform>, steps);
        const int W = 37, H = 23;
        const auto start = Noise(W * H, 3);
        for (const QSize size : {QSize(W, H), QSize(1, 1), QSize(1, 9), QSize(9, 1)}) {
            TBitmap bitmap;
            const auto pixels = Noise(size.width() * size.height(), 5);
            Fill(bitmap, size.width(), size.height(), size == QSize(W, H) ? start : pixels);
            const auto before = Pixels(bitmap);
            for (const Transform step : steps) {
                step(bitmap);
            }
            QCOMPARE(bitmap.Width(), size.width());
            QCOMPARE(bitmap.Height(), size.height());
            QVERIFY(Pixels(bitmap) == before);
        }
    }

    void oneByOneAndEmpty_data() { AddEveryMove(); }
    void oneByOneAndEmpty() {
        QFETCH(Move, move);
        TBitmap single;
        Fill(single, 1, 1, {0x123456});
        move.apply(single);
        QCOMPARE(Pixels(single), std::vector<std::uint32_t>{0x123456});
        TBitmap empty;
        int changes = 0;
        empty.OnChange = [&] { ++changes; };
        move.apply(empty);
        QCOMPARE(empty.Width(), 0);
        QCOMPARE(empty.Height(), 0);
        QCOMPARE(changes, 0);
    }

    // The flip's temporary storage is not cleared before the rows are copied in; the padding at
    // the rows' ends, which no pixel covers, must still come out clear.
    void flipLeavesRowPaddingClear() {
        const int W = 101, H = 67;  // rows of 303 bytes, padded to 304
        TBitmap bitmap;
        Fill(bitmap, W, H, Noise(W * H, 3));
        {
            // Freed just before the flip asks for the same size, so the allocator is likely to
            // hand this dirty block to the temporary bitmap.
            TBitmap dirty;
            dirty.SetWidth(W);
            dirty.SetHeight(H);
            std::memset(dirty.Bits(), 0xAA, static_cast<std::size_t>(dirty.Stride()) * H);
        }
        FlipBitmap(bitmap);
        for (int y = 0; y < H; ++y) {
            QCOMPARE(int(bitmap.ScanLine(y)[3 * static_cast<std::ptrdiff_t>(W)]), 0);
        }
    }

    void changeNotification_data() { AddEveryMove(); }
    void changeNotification() {
        QFETCH(Move, move);
        TBitmap bitmap;
        Fill(bitmap, 5, 3, Noise(15, 1));
        int changes = 0;
        // A picture box resizes at every notification: it may only ever see the end size.
        const QSize end = move.turns ? QSize(3, 5) : QSize(5, 3);
        bitmap.OnChange = [&] {
            ++changes;
            QCOMPARE(QSize(bitmap.Width(), bitmap.Height()), end);
        };
        move.apply(bitmap);
        // A mirror or flip notifies once, when its pixels are written; a turn also once before,
        // when the bitmap takes its new size.
        QCOMPARE(changes, move.turns ? 2 : 1);
    }

    // Every width class of the four-pixel steps and their tail, on both paths (see initTestCase).
    void screenImageHasBitmapPixels_data() {
        QTest::addColumn<int>("width");
        for (const int width : {1, 2, 3, 5, 6, 7, 9, 10, 101, 1366}) {
            QTest::addRow("%d wide", width) << width;
        }
    }
    void screenImageHasBitmapPixels() {
        QFETCH(int, width);
        const int height = 3;
        const auto pixels = Noise(width * height, 5);
        TBitmap bitmap;
        Fill(bitmap, width, height, pixels);
        bitmap.SetDevicePixelRatio(1.5);
        QImage screen;
        bitmap.ToScreenImage(screen);
        QCOMPARE(screen.format(), QImage::Format_RGB32);
        QCOMPARE(screen.size(), QSize(width, height));
        QCOMPARE(screen.devicePixelRatio(), 1.5);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(screen.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t expected =
                    0xff000000u | pixels[static_cast<std::size_t>(y) * width + x];
                if (row[x] != expected) {
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(row[x], 8, 16)
                                         .arg(expected, 8, 16)));
                }
            }
        }
    }

    // The next picture of the same size lands in the same storage, but never in an image that
    // somebody still holds; another size or an empty bitmap gives an image of its own.
    void screenImageReusesStorage() {
        TBitmap bitmap;
        Fill(bitmap, 7, 2, Noise(14, 1));
        QImage screen;
        bitmap.ToScreenImage(screen);
        const uchar* storage = screen.constBits();
        Fill(bitmap, 7, 2, Noise(14, 2));
        bitmap.ToScreenImage(screen);
        QCOMPARE(screen.constBits(), storage);
        QCOMPARE(screen.pixel(6, 1), 0xff000000u | Noise(14, 2)[13]);

        const QImage held = screen;
        Fill(bitmap, 7, 2, Noise(14, 3));
        bitmap.ToScreenImage(screen);
        QCOMPARE(held.pixel(6, 1), 0xff000000u | Noise(14, 2)[13]);
        QCOMPARE(screen.pixel(6, 1), 0xff000000u | Noise(14, 3)[13]);

        Fill(bitmap, 2, 7, Noise(14, 4));
        bitmap.ToScreenImage(screen);
        QCOMPARE(screen.size(), QSize(2, 7));
        QCOMPARE(screen.pixel(1, 6), 0xff000000u | Noise(14, 4)[13]);

        TBitmap empty;
        empty.ToScreenImage(screen);
        QVERIFY(screen.isNull());
    }
};

QTEST_MAIN(TestUnit7)
#include "tst_unit7.moc"

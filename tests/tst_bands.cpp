// Decodes in bands of MCU rows on several threads: the pixels equal the single-thread decode's
// for every layout, interval, orientation, profile and fit; anything unusual or broken falls back
// with the single path's error and partial picture; the cores are counted as the process may use
// them.
#include "platform/base/FitRule.h"
#include "platform/base/Graphics.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/JpegBands.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/system/Errors.h"
#include "platform/system/RunTime.h"
#include "support/IccProfiles.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"

#include <sched.h>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <optional>

Q_DECLARE_METATYPE(JpegRecipe)

namespace {

// Four threads, bands of rowsPerBand MCU rows (0: chosen), whatever the picture's size.
TBandSettings Banded(int rowsPerBand) {
    TBandSettings settings;
    settings.threads = 4;
    settings.minimumPixels = 0;
    settings.rowsPerBand = rowsPerBand;
    return settings;
}

JpegRecipe Picture(int w, int h, int lumaH, int lumaV,
                   FixtureColour colour = FixtureColour::YCbCr) {
    JpegRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.lumaH = lumaH;
    recipe.lumaV = lumaV;
    recipe.colour = colour;
    recipe.restartRows = 1;
    return recipe;
}

JpegRecipe WithRows(JpegRecipe recipe, int rows) {
    recipe.restartRows = rows;
    return recipe;
}

JpegRecipe EveryMcus(JpegRecipe recipe, int mcus) {
    recipe.restartRows = 0;
    recipe.restartInterval = mcus;
    return recipe;
}

// What a display of the picture into a cw x ch client area gives with these settings: the
// bitmap (over storage filled with grey first, so that lines left undrawn show) and the error.
struct Drawn {
    std::optional<TDecodePath> path;
    QString error;
    int width = 0;
    std::vector<std::uint8_t> pixels;
};

Drawn Draw(const QByteArray& bytes, const TBandSettings& settings, int cw, int ch) {
    TJPEGImage jpeg;
    jpeg.LoadFromData(bytes);
    const TRect rect = FittedRect(jpeg.Width(), jpeg.Height(), cw, ch);
    TBitmap bitmap;
    bitmap.SetSize(rect.Width(), rect.Height());
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::memset(bitmap.ScanLine(y), 0x5A, static_cast<std::size_t>(bitmap.Width()) * 3);
    }
    Drawn drawn;
    try {
        drawn.path = DecodeJpegWith(settings, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<std::size_t>(bytes.size()), jpeg.Orientation(),
                                    jpeg.EmbeddedProfile(), bitmap, rect, {});
    } catch (const Exception& error) {
        drawn.error = error.Message();
    }
    drawn.width = bitmap.Width();
    drawn.pixels = BitmapBytes(bitmap);
    return drawn;
}

QString FirstDifference(const Drawn& a, const Drawn& b) {
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            const auto pixel = static_cast<int>(i / 3);
            return QStringLiteral("first difference at x %1, y %2")
                .arg(pixel % a.width)
                .arg(pixel / a.width);
        }
    }
    return QStringLiteral("sizes %1 and %2").arg(a.pixels.size()).arg(b.pixels.size());
}

// Offsets of the restart markers in the entropy data, in order.
std::vector<qsizetype> RestartMarkers(const QByteArray& bytes) {
    std::vector<qsizetype> found;
    const qsizetype scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
    for (qsizetype i = scan; i >= 0 && i + 1 < bytes.size(); ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[i + 1]);
        if (static_cast<std::uint8_t>(bytes[i]) == 0xFF && next >= 0xD0 && next <= 0xD7) {
            found.push_back(i);
        }
    }
    return found;
}

// The ways a picture with restart markers is broken in the fallback table.
enum class Damage {
    None,
    Renumbered,
    Swapped,
    Removed,
    Doubled,
    Truncated,
    Dnl,
    Garbled,
    NoHuffmanTable
};

QByteArray Damaged(QByteArray bytes, Damage damage) {
    const std::vector<qsizetype> markers = RestartMarkers(bytes);
    const qsizetype fifth = markers.at(4);
    switch (damage) {
        case Damage::None:
            break;
        case Damage::Renumbered:  // RST4 written as RST5
            bytes[fifth + 1] = static_cast<char>(0xD5);
            break;
        case Damage::Swapped: {  // the fifth and sixth marker change places
            const char fifthNumber = bytes[fifth + 1];
            bytes[fifth + 1] = bytes[markers.at(5) + 1];
            bytes[markers.at(5) + 1] = fifthNumber;
            break;
        }
        case Damage::Removed:
            bytes.remove(fifth, 2);
            break;
        case Damage::Doubled:
            bytes.insert(fifth, bytes.mid(fifth, 2));
            break;
        case Damage::Truncated:  // the file ends in the middle of its data
            bytes.truncate(markers.at(markers.size() / 2) + 40);
            break;
        case Damage::Dnl:  // a DNL segment where a restart marker was
            bytes.replace(fifth, 2, QByteArray("\xFF\xDC\x00\x04\x00\x20", 6));
            break;
        case Damage::Garbled:  // data bytes of one interval changed, the markers intact
            for (qsizetype i = fifth + 8; i < markers.at(5) - 4; i += 3) {
                const auto value = static_cast<std::uint8_t>(bytes[i]);
                const auto changed = static_cast<std::uint8_t>(value ^ 0x35);
                if (value != 0xFF && static_cast<std::uint8_t>(bytes[i - 1]) != 0xFF &&
                    changed != 0xFF) {
                    bytes[i] = static_cast<char>(changed);
                }
            }
            break;
        case Damage::NoHuffmanTable: {  // the scan names tables that were never defined
            const qsizetype scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
            bytes[scan + 6] = static_cast<char>(0x33);
            break;
        }
    }
    return bytes;
}

}  // namespace

class TestBands : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    // The banded decode draws every pixel as the single-thread decode does; rows of a band next
    // to another's are where a missing context row would show.
    void bandsEqualSingleThread_data() {
        QTest::addColumn<JpegRecipe>("recipe");
        QTest::addColumn<int>("rowsPerBand");
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<int>("clientHeight");
        // 250 x 203: 16 MCUs a row in 4:2:0, the last MCU row cut short (11 of 16 pixel rows).
        const JpegRecipe yuv420 = Picture(250, 203, 2, 2);
        JpegRecipe profiled = yuv420;
        profiled.iccProfile = WideGamutRgbProfile();
        struct Row {
            const char* name;
            JpegRecipe recipe;
            int rowsPerBand;
            QSize client;
        };
        const Row rows[] = {
            {"4:2:0, a restart every row, bands of one row", yuv420, 1, {160, 120}},
            {"4:2:0, every row, bands of three rows", yuv420, 3, {250, 203}},
            {"4:2:0, every two rows, last band shorter", WithRows(yuv420, 2), 4, {160, 120}},
            {"4:2:0, every 4 MCUs", EveryMcus(yuv420, 4), 2, {97, 80}},
            {"4:2:0, every 8 MCUs, bands of one row", EveryMcus(yuv420, 8), 1, {250, 203}},
            {"4:2:2, every row", Picture(250, 203, 2, 1), 2, {160, 120}},
            {"4:2:2, every 4 MCUs", EveryMcus(Picture(250, 203, 2, 1), 4), 3, {250, 203}},
            {"4:4:4, every row", Picture(250, 203, 1, 1), 5, {160, 120}},
            {"4:4:0, every row", Picture(250, 203, 1, 2), 1, {160, 120}},
            {"grey, every row", Picture(250, 203, 1, 1, FixtureColour::Grey), 3, {200, 200}},
            {"grey, every 4 MCUs",
             EveryMcus(Picture(256, 203, 1, 1, FixtureColour::Grey), 4),
             2,
             {97, 80}},
            {"4:2:0, orientation 6", WithOrientation(yuv420, 6), 2, {160, 120}},
            {"4:2:0, orientation 8, every two rows",
             WithOrientation(WithRows(yuv420, 2), 8),
             2,
             {300, 300}},
            {"4:2:0, orientation 3", WithOrientation(yuv420, 3), 1, {160, 120}},
            {"4:2:0, wide-gamut profile", profiled, 2, {160, 120}},
            {"4:2:0, enlarged", yuv420, 2, {700, 600}},
            {"4:2:0, enlarged, orientation 6", WithOrientation(yuv420, 6), 3, {700, 900}},
            {"4:2:0, shrunk to a few lines", yuv420, 1, {31, 9}},
            // The bands as a display chooses them, on a picture above the default's minimum.
            {"4:2:0 1280 x 1030, chosen bands", Picture(1280, 1030, 2, 2), 0, {640, 480}},
            {"4:2:2 1280 x 1030, chosen bands, orientation 8",
             WithOrientation(Picture(1280, 1030, 2, 1), 8),
             0,
             {1920, 1080}},
        };
        for (const Row& row : rows) {
            QTest::newRow(row.name)
                << row.recipe << row.rowsPerBand << row.client.width() << row.client.height();
        }
    }
    void bandsEqualSingleThread() {
        QFETCH(JpegRecipe, recipe);
        QFETCH(int, rowsPerBand);
        QFETCH(int, clientWidth);
        QFETCH(int, clientHeight);
        const QByteArray bytes = MakeJpeg(recipe);
        const Drawn single = Draw(bytes, TBandSettings{}, clientWidth, clientHeight);
        const Drawn banded = Draw(bytes, Banded(rowsPerBand), clientWidth, clientHeight);
        QCOMPARE(single.path, std::optional(TDecodePath::Single));
        QCOMPARE(banded.path, std::optional(TDecodePath::Bands));
        QVERIFY2(banded.pixels == single.pixels, qPrintable(FirstDifference(banded, single)));
    }

    // Broken or unusual markers take the single path, with its error and partial picture; data
    // garbled between intact markers stays in bands and decodes as the single path decodes it.
    void unusualPicturesFallBack_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("path");  // -1: an error
        const JpegRecipe yuv420 = Picture(250, 203, 2, 2);
        const QByteArray good = MakeJpeg(yuv420);
        const auto single = static_cast<int>(TDecodePath::Single);
        QTest::newRow("restart out of sequence") << Damaged(good, Damage::Renumbered) << single;
        QTest::newRow("restarts swapped") << Damaged(good, Damage::Swapped) << single;
        QTest::newRow("restart missing") << Damaged(good, Damage::Removed) << single;
        QTest::newRow("restart doubled") << Damaged(good, Damage::Doubled) << single;
        QTest::newRow("truncated in the data") << Damaged(good, Damage::Truncated) << single;
        QTest::newRow("DNL in the data") << Damaged(good, Damage::Dnl) << single;
        // Every band's decoder fails as it starts, then the single path fails in the same way.
        QTest::newRow("a band fails") << Damaged(good, Damage::NoHuffmanTable) << -1;
        QTest::newRow("garbled between markers")
            << Damaged(good, Damage::Garbled) << static_cast<int>(TDecodePath::Bands);
        JpegRecipe progressive = yuv420;
        progressive.progressive = true;
        QTest::newRow("progressive") << MakeJpeg(progressive) << single;
        JpegRecipe arithmetic = yuv420;
        arithmetic.arithmetic = true;
        QTest::newRow("arithmetic") << MakeJpeg(arithmetic) << single;
        QTest::newRow("interval of 5 MCUs on rows of 16")
            << MakeJpeg(EveryMcus(yuv420, 5)) << single;
        QTest::newRow("no restart markers") << MakeJpeg(WithRows(yuv420, 0)) << single;
        QTest::newRow("4:1:1") << MakeJpeg(Picture(250, 203, 4, 1)) << single;
    }
    void unusualPicturesFallBack() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, path);
        const Drawn single = Draw(bytes, TBandSettings{}, 160, 120);
        const Drawn banded = Draw(bytes, Banded(1), 160, 120);
        QCOMPARE(banded.error, single.error);
        QVERIFY2(banded.pixels == single.pixels, qPrintable(FirstDifference(banded, single)));
        // A failed decode returns no path.
        const std::optional<TDecodePath> expected =
            path < 0 ? std::nullopt : std::optional(static_cast<TDecodePath>(path));
        QCOMPARE(banded.path, expected);
    }

    // The reader finds units of rows in the layouts that allow bands and no layout otherwise.
    void layoutOfMarkers_data() {
        QTest::addColumn<JpegRecipe>("recipe");
        QTest::addColumn<int>("rowsPerUnit");  // 0: no layout
        QTest::addColumn<int>("intervalsPerUnit");
        QTest::addColumn<bool>("contextRows");
        const JpegRecipe yuv420 = Picture(250, 203, 2, 2);
        QTest::newRow("4:2:0, every row") << yuv420 << 1 << 1 << true;
        QTest::newRow("4:2:0, every three rows") << WithRows(yuv420, 3) << 3 << 1 << true;
        QTest::newRow("4:2:0, every 4 MCUs") << EveryMcus(yuv420, 4) << 1 << 4 << true;
        QTest::newRow("4:2:2, every 2 MCUs")
            << EveryMcus(Picture(250, 203, 2, 1), 2) << 1 << 8 << false;
        QTest::newRow("grey, every row")
            << Picture(250, 203, 1, 1, FixtureColour::Grey) << 1 << 1 << false;
        QTest::newRow("every 5 MCUs on rows of 16") << EveryMcus(yuv420, 5) << 0 << 0 << false;
        QTest::newRow("every 24 MCUs on rows of 16") << EveryMcus(yuv420, 24) << 0 << 0 << false;
        QTest::newRow("no restarts") << WithRows(yuv420, 0) << 0 << 0 << false;
        JpegRecipe cmyk = Picture(64, 64, 1, 1, FixtureColour::CmykAdobe);
        QTest::newRow("CMYK") << cmyk << 0 << 0 << false;
    }
    void layoutOfMarkers() {
        QFETCH(JpegRecipe, recipe);
        QFETCH(int, rowsPerUnit);
        QFETCH(int, intervalsPerUnit);
        QFETCH(bool, contextRows);
        const QByteArray bytes = MakeJpeg(recipe);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const std::optional<TBandLayout> layout =
            FindBandLayout(data, static_cast<std::size_t>(bytes.size()));
        QCOMPARE(layout.has_value(), rowsPerUnit > 0);
        if (!layout) {
            return;
        }
        QCOMPARE(layout->rowsPerUnit, rowsPerUnit);
        QCOMPARE(layout->intervalsPerUnit, intervalsPerUnit);
        QCOMPARE(layout->contextRows, contextRows);
        const int units = (layout->mcuRows + rowsPerUnit - 1) / rowsPerUnit;
        QCOMPARE(layout->unitStarts.size(), static_cast<std::size_t>(units));
        // Every cut of the file short of its end loses markers or the EOI: no layout.
        for (std::size_t cut = 1; cut < static_cast<std::size_t>(bytes.size()); cut += 97) {
            QVERIFY(!FindBandLayout(data, cut).has_value());
        }
    }

    // A stop asked for before the bands start ends the banded decode with DecodeAbandoned on the
    // calling thread, the helpers' stop included.
    void stopEndsBands() {
        const QByteArray bytes = MakeJpeg(Picture(250, 203, 2, 2));
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        TBitmap bitmap;
        bitmap.SetSize(125, 102);
        std::stop_source stop;
        stop.request_stop();
        SetThreadStopToken(stop.get_token());
        bool abandoned = false;
        try {
            DecodeJpegWith(Banded(1), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<std::size_t>(bytes.size()), jpeg.Orientation(),
                           jpeg.EmbeddedProfile(), bitmap, Rect(0, 0, 125, 102), {});
        } catch (const DecodeAbandoned&) {
            abandoned = true;
        }
        SetThreadStopToken({});
        QVERIFY(abandoned);
    }

    // The cores count the thread's affinity: pinned to one or two cores, decodes stay on their
    // thread; LUMOSKOP_NO_BANDS (the second run of this program) keeps them there on any.
    void coresCountedHonestly() {
        cpu_set_t all;
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        const int allowed = CPU_COUNT(&all);
        QVERIFY(UsableCores() >= 1);
        QVERIFY(UsableCores() <= allowed);
        const bool off = std::getenv("LUMOSKOP_NO_BANDS") != nullptr;
        QCOMPARE(DefaultBandSettings().threads,
                 off || UsableCores() < kBandMinimumCores ? 1 : UsableCores());
        if (allowed < 2) {
            QSKIP("fewer than two cores to pin to");
        }
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        QCOMPARE(sched_setaffinity(0, sizeof two, &two), 0);
        const int pinned = UsableCores();
        const int threads = DefaultBandSettings().threads;
        QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
        QCOMPARE(pinned, 2);
        QCOMPARE(threads, 1);
    }

  private:
    std::unique_ptr<TestApplication> app_;
};

QTEST_MAIN(TestBands)
#include "tst_bands.moc"

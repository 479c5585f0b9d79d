// The bands section: the display of a picture nothing prepared (its file read, its header, the fit
// for a 1920 x 1080 client area, the decode into the display bitmap) with the decoder's default
// settings, which split pictures whose restart markers line up with MCU rows into bands on the
// usable cores, against the same display decoded on one thread, in rounds side by side. Pictures
// of 24 and 96 megapixels, 4:2:0, with a restart marker at every MCU row, every 4 MCUs and none;
// every picture's two displays must give the same pixels. Run it under taskset to choose the
// cores: each row carries the count the decoder sees.
#include "bench/Bands.h"

#include "bench/Measure.h"

#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/FitRule.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/system/FileSystem.h"
#include "platform/system/RunTime.h"

namespace {

struct BandsFixture {
    const char* name;
    const char* markers;
    int width;
    int height;
    int restartRows;
    int restartInterval;
    int rounds;
};

// 6016 and 12032 pixels across: 376 and 752 MCUs a row, which 4 divides.
const BandsFixture kBandsFixtures[] = {
    {"24 MP 6016x4000 4:2:0", "every row", 6016, 4000, 1, 0, 15},
    {"24 MP 6016x4000 4:2:0", "every 4 MCUs", 6016, 4000, 0, 4, 15},
    {"24 MP 6016x4000 4:2:0", "none", 6016, 4000, 0, 0, 15},
    {"96 MP 12032x8000 4:2:0", "every row", 12032, 8000, 1, 0, 7},
    {"96 MP 12032x8000 4:2:0", "every 4 MCUs", 12032, 8000, 0, 4, 7},
    {"96 MP 12032x8000 4:2:0", "none", 12032, 8000, 0, 0, 7},
};

constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;

QString EnsureBandsFixture(const BandsFixture& fixture) {
    QString path = QCoreApplication::applicationDirPath() +
                   QStringLiteral("/bench-fixtures/bands-%1x%2-rows%3-mcus%4.jpg")
                       .arg(fixture.width)
                       .arg(fixture.height)
                       .arg(fixture.restartRows)
                       .arg(fixture.restartInterval);
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        JpegRecipe recipe;
        recipe.width = fixture.width;
        recipe.height = fixture.height;
        recipe.restartRows = fixture.restartRows;
        recipe.restartInterval = fixture.restartInterval;
        if (!WriteBytes(path, MakeJpeg(recipe))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    return path;
}

// One display as the store's worker does it, with the decoder's settings; the path it took.
TDecodePath Display(const QByteArray& path, const TBandSettings& settings, QByteArray& file,
                    TBitmap& bitmap) {
    ReadWholeFileInto(path, kMaxPictureFileBytes, file);
    TJPEGImage jpeg;
    jpeg.LoadFromData(file);
    const TRect rect = FittedRect(jpeg.Width(), jpeg.Height(), kClientWidth, kClientHeight);
    bitmap.SetSize(rect.Width(), rect.Height());
    return DecodeJpegWith(settings, reinterpret_cast<const std::uint8_t*>(file.constData()),
                          static_cast<std::size_t>(file.size()), jpeg.Orientation(),
                          jpeg.EmbeddedProfile(), bitmap, rect, jpeg.DisplayProfile());
}

double Ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct BandsRow {
    const BandsFixture* fixture;
    Stats bands, single, ratio;
    bool banded;
};

}  // namespace

int RunBandsBench(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool json = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else {
            std::fprintf(stderr, "--bands takes --json alone, not %s\n", argv[i]);
            return 2;
        }
    }
    const int cores = UsableCores();
    const TBandSettings settings = DefaultBandSettings();
    std::vector<BandsRow> rows;
    for (const BandsFixture& fixture : kBandsFixtures) {
        const QByteArray path = EnsureBandsFixture(fixture).toLocal8Bit();
        QByteArray fileBands, fileSingle;
        TBitmap bitmapBands, bitmapSingle;
        std::vector<double> bands, single;
        bool banded = false;
        // Round 0 warms the files, the bitmaps and the allocator up, and checks the pixels.
        for (int round = 0; round <= fixture.rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            banded = Display(path, settings, fileBands, bitmapBands) == TDecodePath::Bands;
            const double a = Ms(clock);
            clock.restart();
            Display(path, TBandSettings{}, fileSingle, bitmapSingle);
            const double b = Ms(clock);
            if (round == 0) {
                if (BitmapBytes(bitmapBands) != BitmapBytes(bitmapSingle)) {
                    std::fprintf(stderr, "%s, markers %s: the bands drew other pixels\n",
                                 fixture.name, fixture.markers);
                    return 1;
                }
                continue;
            }
            bands.push_back(a);
            single.push_back(b);
        }
        const BandsRow row{&fixture, Summarise(bands), Summarise(single),
                           RatioOfRounds(bands, single), banded};
        if (!json) {
            std::printf(
                "bands %-23s markers %-12s cores %d  %-6s %8.2f ms (%8.2f-%8.2f)  one thread "
                "%8.2f ms (%8.2f-%8.2f)  ratio %.3f (%.3f-%.3f)  pixels equal\n",
                fixture.name, fixture.markers, cores, banded ? "bands" : "single", row.bands.median,
                row.bands.low, row.bands.high, row.single.median, row.single.low, row.single.high,
                row.ratio.median, row.ratio.low, row.ratio.high);
            std::fflush(stdout);
        }
        rows.push_back(row);
    }
    if (json) {
        std::printf("{\"bands\": [");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const BandsRow& row = rows[i];
            std::printf(
                "%s\n  {\"fixture\": \"%s\", \"markers\": \"%s\", \"cores\": %d, \"path\": "
                "\"%s\", \"bands_ms\": %.3f, \"single_ms\": %.3f, \"ratio\": %.4f, "
                "\"ratio_low\": %.4f, \"ratio_high\": %.4f, \"pixels_equal\": true}",
                i == 0 ? "" : ",", row.fixture->name, row.fixture->markers, cores,
                row.banded ? "bands" : "single", row.bands.median, row.single.median,
                row.ratio.median, row.ratio.low, row.ratio.high);
        }
        std::printf("\n]}\n");
    }
    return 0;
}

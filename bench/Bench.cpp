// Lumoskop's benchmark: the display path against the decoder's limit, a straightforward
// implementation and Qt's reader, and the transforms against Qt's own. Fixtures are made with
// libjpeg's compressor and cached next to the program.
//
//   lumoskop-bench            the whole table
//   lumoskop-bench --quick    one fixture, one client size
//   lumoskop-bench --json     one JSON object instead of the table
//   lumoskop-bench --transforms  only the transforms
//   lumoskop-bench --default-allocator  without the program's memory policy
//   lumoskop-bench --fixture TEXT  only the fixtures whose name contains TEXT
//   lumoskop-bench --tags      only the tagged rows: the 24 MP 4:2:0 picture at 1920x1080 with an
//                              EXIF Orientation 6 and with an embedded wide-gamut profile,
//                              against the same picture untagged (also in the whole table)
//   lumoskop-bench --navigate  only the navigate section, each move from the key press (click,
//                              Start) to its picture on screen, the event loop running throughout:
//                              next picture (pauses of 0 and 1 s), back step, double-click, Start
//                              and a burst of 30 presses in a folder of eight (forty) pictures,
//                              with and without decoding ahead; the next-picture rows of the
//                              24 MP 4:2:0 kind again at a device pixel ratio of 2 (the same
//                              window units, four times the pixels), and once after a 4 s look,
//                              long enough for the free memory to go back to the system
//   lumoskop-bench --scale S   the navigate section's rows at a device pixel ratio of S alone
//   lumoskop-bench --slow      only the slow section (also in the whole table): the 24 MP 4:2:0
//                              picture at about 4 MB in a folder on a drive that delivers 1 MB a
//                              second (a FUSE mount of tests/e2e/slowfs.py that the run starts and
//                              ends): Escape and Left 300 ms into End's load, and the longest
//                              stall of the window's thread while End's picture loads
//   lumoskop-bench --folders   only the start in folders of 10, 10,000 and 100,000 pictures
//                              (bench/BigFolder.cpp; not in the whole table): to the window with
//                              its list, to the first picture after a double-click, peak memory
//   lumoskop-bench --bands     only the banded decode on the cores it was given (bench/Bands.cpp):
//                              24 and 96 MP pictures with restart markers at every MCU row, every
//                              4 MCUs and none, against the single-thread decode, pixels compared
//   lumoskop-bench --help      these lines
// Its children run on the cores the benchmark was started on (taskset), never on more; every JSON
// row says how many cores it ran on ("cores").
#include "bench/Bands.h"
#include "bench/BenchMethods.h"
#include "bench/BigFolder.h"
#include "bench/Cores.h"
#include "bench/Measure.h"
#include "bench/Navigate.h"
#include "bench/Pool.h"

#include "support/IccProfiles.h"
#include "support/JpegFixtures.h"

#include <sched.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit7/Unit7.h"
#include "platform/components/Application.h"
#include "platform/system/FileSystem.h"
#include "platform/system/RunTime.h"

namespace {

struct Fixture {
    const char* name;
    int width;
    int height;
    FixtureColour colour;
    int lumaH, lumaV;
    bool progressive;
};

const Fixture kFixtures[] = {
    {"6000x4000 4:2:0", 6000, 4000, FixtureColour::YCbCr, 2, 2, false},
    {"6000x4000 4:2:2", 6000, 4000, FixtureColour::YCbCr, 2, 1, false},
    {"6000x4000 4:4:4", 6000, 4000, FixtureColour::YCbCr, 1, 1, false},
    {"6000x4000 grey", 6000, 4000, FixtureColour::Grey, 1, 1, false},
    {"6000x4000 progressive 4:2:0", 6000, 4000, FixtureColour::YCbCr, 2, 2, true},
    {"6000x4000 4:1:0", 6000, 4000, FixtureColour::YCbCr, 4, 2, false},
    {"12000x8000 4:2:0", 12000, 8000, FixtureColour::YCbCr, 2, 2, false},
};

struct Client {
    const char* name;
    int width;
    int height;
};
const Client kClients[] = {{"1920x1080", 1920, 1080}, {"1366x768", 1366, 768}};

// What a fixture's file says besides its pixels: an EXIF Orientation value and an embedded
// profile. The tagged fixtures hold the same pixels as the untagged one.
struct Tagging {
    const char* suffix;  // of the file name
    const char* label;   // in the table
    int orientation;     // 1: no EXIF segment
    const char* icc;     // "none" or "wide-gamut-rgb"
};
const Tagging kUntagged{"", "untagged", 1, "none"};
const Tagging kOriented{"-orientation-6", "orient 6", 6, "none"};
const Tagging kConverted{"-icc-wide-gamut-rgb", "ICC wide", 1, "wide-gamut-rgb"};
// The fixture and client size of the tagged rows.
constexpr int kTaggedFixture = 0;
constexpr int kTaggedClient = 0;
// Oriented or converted display against untagged, medians.
constexpr double kTaggedGoal = 1.15;

// Variant 0 is the display fixture; the navigate section adds a second picture of the same kind
// (variant 1, other content) so that every move changes the screen.
// The fixtures are compressed at quality 90, unless another quality is asked for (the slow
// section's smaller files).
constexpr int kFixtureQuality = 90;

QString FixturePath(const Fixture& fixture, int variant, const Tagging& tagging, int quality) {
    QString file = QString::fromLatin1(fixture.name);
    file.replace(' ', '_').replace(':', '-');
    if (variant > 0) {
        file += QStringLiteral("-%1").arg(variant);
    }
    file += QString::fromLatin1(tagging.suffix);
    if (quality != kFixtureQuality) {
        file += QStringLiteral("-q%1").arg(quality);
    }
    return QCoreApplication::applicationDirPath() + "/bench-fixtures/" + file + ".jpg";
}

QString EnsureFixture(const Fixture& fixture, int variant = 0, const Tagging& tagging = kUntagged,
                      int quality = kFixtureQuality) {
    QString path = FixturePath(fixture, variant, tagging, quality);
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        JpegRecipe recipe;
        recipe.width = fixture.width;
        recipe.height = fixture.height;
        recipe.colour = fixture.colour;
        recipe.lumaH = fixture.lumaH;
        recipe.lumaV = fixture.lumaV;
        recipe.progressive = fixture.progressive;
        recipe.quality = quality;
        recipe.seed = static_cast<std::uint32_t>(1 + variant);
        if (tagging.orientation != 1) {
            recipe = WithOrientation(recipe, tagging.orientation);
        }
        if (std::strcmp(tagging.icc, "wide-gamut-rgb") == 0) {
            recipe.iccProfile = WideGamutRgbProfile();
        }
        std::fprintf(stderr, "making fixture %s (%d%s, quality %d)\n", fixture.name, variant,
                     tagging.suffix, quality);
        if (!WriteBytes(path, MakeJpeg(recipe))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    return path;
}

double TimeMs(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    run();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Peak memory of one display in a child process of its own, in MB. The child reports its own
// high-water mark (VmHWM): getrusage of a child also counts the pages it shared with this
// process between fork and exec, which would hide the display's own peak.
double ChildPeakMb(const char* self, const QString& method, const QString& path,
                   const Client& client) {
    QProcess child;
    child.start(
        QString::fromLocal8Bit(self),
        {"--child", method, path, QString::number(client.width), QString::number(client.height)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(method));
        std::exit(1);
    }
    return child.readAllStandardOutput().trimmed().toDouble() / 1024.0;
}

// The methods a child can run for its peak memory, by name; "none" runs nothing (the baseline).
struct NamedMethod {
    const char* name;
    void (Methods::*run)();
};
constexpr NamedMethod kChildMethods[] = {{"display", &Methods::Display},
                                         {"bare", &Methods::Bare},
                                         {"naive", &Methods::Naive},
                                         {"qt", &Methods::Qt}};

int RunChild(char** argv) {
    const char* method = argv[2];
    const QString path = QString::fromLocal8Bit(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    if (std::strcmp(method, "none") != 0) {
        const auto* named = std::find_if(std::begin(kChildMethods), std::end(kChildMethods),
                                         [method](const NamedMethod& candidate) {
                                             return std::strcmp(candidate.name, method) == 0;
                                         });
        if (named == std::end(kChildMethods)) {
            std::fprintf(stderr, "unknown method %s\n", method);
            return 2;
        }
        Methods methods(path, width, height);
        (methods.*named->run)();
    }
    std::printf("%ld\n", HighWaterKb());
    return 0;
}

// The display with its bitmap reused against a fresh one per call, interleaved.
QString FreshBitmapResult(const QString& path, int cw, int ch, int repetitions) {
    Methods methods(path, cw, ch);
    std::vector<double> reused, fresh;
    for (int round = 0; round <= repetitions; ++round) {
        const double a = TimeMs([&] { methods.Display(); });
        const double b = TimeMs([&] { methods.DisplayFreshBitmap(); });
        if (round > 0) {
            reused.push_back(a);
            fresh.push_back(b);
        }
    }
    return QStringLiteral("display bitmap reused: %1 ms, fresh each time: %2 ms (%3x%4 client)")
        .arg(Summarise(reused).median, 0, 'f', 1)
        .arg(Summarise(fresh).median, 0, 'f', 1)
        .arg(cw)
        .arg(ch);
}

// A folder of 100,000 empty "*.jpg" files (made once), read as the file list reads it.
QString ListingResult(int repetitions) {
    const QString folder = QCoreApplication::applicationDirPath() + "/bench-fixtures/many";
    if (!QFileInfo::exists(folder + "/IMG_099999.JPG")) {
        QDir().mkpath(folder);
        for (int i = 0; i < 100000; ++i) {
            QFile file(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
        }
    }
    std::vector<double> times;
    std::size_t count = 0;
    for (int round = 0; round <= repetitions; ++round) {
        const double ms = TimeMs([&] { count = ListFiles(folder.toLocal8Bit(), "*.jpg").size(); });
        if (round > 0) {
            times.push_back(ms);
        }
    }
    const Stats stats = Summarise(times);
    return QStringLiteral("listing of %1 files: %2 ms (%3-%4)")
        .arg(count)
        .arg(stats.median, 0, 'f', 1)
        .arg(stats.low, 0, 'f', 1)
        .arg(stats.high, 0, 'f', 1);
}

struct DisplayRow {
    QString fixture;
    QString client;
    QString section;  // "display", or "tags" for the tagged rows and their untagged one
    const Tagging* tagging;
    Stats display, bare, naive, qt;
    double displayRss, naiveRss, qtRss;
};

// One picture of a display measurement.
struct Picture {
    const Fixture* fixture;
    const Tagging* tagging;
    QString path;
};

// Times the four methods for each picture at one client size, interleaved: every round runs each
// method on every picture in turn (round 0 warms up), so that a change in the machine's speed
// falls on all of them alike. Then the peak memory of each in a child of its own.
std::vector<DisplayRow> MeasureDisplay(const char* self, const char* section,
                                       const std::vector<Picture>& pictures, const Client& client,
                                       int repetitions, double baselineMb) {
    using Method = void (Methods::*)();
    const Method kMethods[] = {&Methods::Display, &Methods::Bare, &Methods::Naive, &Methods::Qt};
    constexpr int kCount = 4;
    std::vector<std::unique_ptr<Methods>> methods;
    for (const Picture& picture : pictures) {
        methods.push_back(std::make_unique<Methods>(picture.path, client.width, client.height));
        methods.back()->CheckHonesty();  // display equals naive byte for byte, or the run stops
    }
    std::vector<std::vector<std::vector<double>>> times(pictures.size(),
                                                        std::vector<std::vector<double>>(kCount));
    for (int round = 0; round <= repetitions; ++round) {
        for (int k = 0; k < kCount; ++k) {
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                Methods& m = *methods[i];
                const double ms = TimeMs([&] { (m.*kMethods[k])(); });
                if (round > 0) {
                    times[i][k].push_back(ms);
                }
            }
        }
    }
    std::vector<DisplayRow> result;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& picture = pictures[i];
        result.push_back({QString::fromLatin1(picture.fixture->name),
                          QString::fromLatin1(client.name), QString::fromLatin1(section),
                          picture.tagging, Summarise(times[i][0]), Summarise(times[i][1]),
                          Summarise(times[i][2]), Summarise(times[i][3]),
                          ChildPeakMb(self, "display", picture.path, client) - baselineMb,
                          ChildPeakMb(self, "naive", picture.path, client) - baselineMb,
                          ChildPeakMb(self, "qt", picture.path, client) - baselineMb});
    }
    return result;
}

void PrintDisplayRow(const DisplayRow& row, const QString& name) {
    std::printf(
        "%-28s %-9s display %7.1f ms (%6.1f-%6.1f)  bare %7.1f  naive %7.1f  qt %7.1f"
        "  | display/bare %.2f  /naive %.2f  /qt %.2f | peak MB display %.1f naive "
        "%.1f qt %.1f\n",
        qPrintable(name), qPrintable(row.client), row.display.median, row.display.low,
        row.display.high, row.bare.median, row.naive.median, row.qt.median,
        row.display.median / row.bare.median, row.display.median / row.naive.median,
        row.display.median / row.qt.median, row.displayRss, row.naiveRss, row.qtRss);
    std::fflush(stdout);
}

// A tagged row against the untagged one measured with it.
void PrintTaggedRatio(const DisplayRow& tagged, const DisplayRow& untagged, const char* ratio) {
    const double r = tagged.display.median / untagged.display.median;
    std::printf("  %s %.3f (goal at most %.2f: %s) | peak MB display %.1f, untagged %.1f (%+.1f)\n",
                ratio, r, kTaggedGoal, r <= kTaggedGoal ? "met" : "MISSED", tagged.displayRss,
                untagged.displayRss, tagged.displayRss - untagged.displayRss);
    std::fflush(stdout);
}

struct TransformRow {
    QString op;
    Stats ours, qt;            // interleaved, as the display methods
    Stats oursAlone, qtAlone;  // each the last of a block of its own
    Stats ratio, aloneRatio;   // per-round ours/qt: median and the middle half's range
};

QString Spread(const Stats& stats) {
    return QStringLiteral("[%1, %2]").arg(stats.low, 0, 'f', 2).arg(stats.high, 0, 'f', 2);
}

// A slow row in JSON: the navigate rows' keys, "slow": true, and its own.
QString SlowJson(const SlowRow& r) {
    QString own;
    if (r.move == "escape") {
        own = QStringLiteral(", \"ahead_painted_ms\": %1, \"today_painted_ms\": %2")
                  .arg(r.aheadExtra.median, 0, 'f', 2)
                  .arg(r.todayExtra.median, 0, 'f', 2);
    } else if (r.move == "left") {
        own = QStringLiteral(", \"alone_ms\": %1, \"alone_spread\": %2")
                  .arg(r.alone.median, 0, 'f', 2)
                  .arg(Spread(r.alone));
    } else {
        own = QStringLiteral(
                  ", \"ahead_load_ms\": %1, \"today_load_ms\": %2, \"ahead_arrival_ms\": %3, "
                  "\"today_arrival_ms\": %4, \"ahead_longest_event_ms\": %5, "
                  "\"today_longest_event_ms\": %6")
                  .arg(r.aheadExtra.median, 0, 'f', 2)
                  .arg(r.todayExtra.median, 0, 'f', 2)
                  .arg(r.aheadArrival.median, 0, 'f', 2)
                  .arg(r.todayArrival.median, 0, 'f', 2)
                  .arg(r.aheadLongest.median, 0, 'f', 2)
                  .arg(r.todayLongest.median, 0, 'f', 2);
    }
    return QStringLiteral(
               "{\"fixture\": \"%1\", \"move\": \"%2\", \"slow\": true, \"pause_ms\": %3, "
               "\"into_ms\": %4, \"rate_bytes_per_s\": %5, \"file_bytes\": %6, \"ahead_ms\": %7, "
               "\"ahead_spread\": %8, \"today_ms\": %9, \"today_spread\": %10, \"peak_mb\": %11, "
               "\"prepared\": %12, \"moves\": %13, \"scale\": %14, \"device_client\": "
               "\"%15x%16\"%17}")
        .arg(r.fixture, r.move)
        .arg(r.pauseMs)
        .arg(r.intoMs)
        .arg(r.rate, 0, 'f', 0)
        .arg(r.fileBytes)
        .arg(r.ahead.median, 0, 'f', 2)
        .arg(Spread(r.ahead))
        .arg(r.today.median, 0, 'f', 2)
        .arg(Spread(r.today))
        .arg(r.peakMb, 0, 'f', 1)
        .arg(r.taken)
        .arg(r.moves)
        .arg(QString::number(r.scale))
        .arg(r.deviceWidth)
        .arg(r.deviceHeight)
        .arg(own);
}

QString Json(const std::vector<DisplayRow>& display, const std::vector<TransformRow>& transforms,
             const std::vector<NavigateRow>& navigate, const std::vector<SlowRow>& slow,
             double baselineMb) {
    QString out =
        QStringLiteral("{\"baseline_rss_mb\": %1, \"display\": [").arg(baselineMb, 0, 'f', 1);
    for (std::size_t i = 0; i < display.size(); ++i) {
        const DisplayRow& r = display[i];
        out += WithCores(
            QStringLiteral(
                "%1{\"fixture\": \"%2\", \"client\": \"%3\", \"display_ms\": %4, \"bare_ms\": %5, "
                "\"naive_ms\": %6, \"qt_ms\": %7, \"display_rss_mb\": %8, \"naive_rss_mb\": %9, "
                "\"qt_rss_mb\": %10, \"section\": \"%11\", \"orientation\": %12, \"icc\": "
                "\"%13\"}")
                .arg(i ? ", " : "", r.fixture, r.client)
                .arg(r.display.median, 0, 'f', 2)
                .arg(r.bare.median, 0, 'f', 2)
                .arg(r.naive.median, 0, 'f', 2)
                .arg(r.qt.median, 0, 'f', 2)
                .arg(r.displayRss, 0, 'f', 1)
                .arg(r.naiveRss, 0, 'f', 1)
                .arg(r.qtRss, 0, 'f', 1)
                .arg(r.section)
                .arg(r.tagging->orientation)
                .arg(QString::fromLatin1(r.tagging->icc)),
            1);
    }
    out += "], \"transforms\": [";
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        out += WithCores(
            QStringLiteral("%1{\"op\": \"%2\", \"ms\": %3, \"qt_ms\": %4, \"alone_ms\": %5, "
                           "\"qt_alone_ms\": %6, \"ratio\": %7, \"ratio_spread\": [%8, %9], "
                           "\"alone_ratio\": %10, \"alone_ratio_spread\": [%11, %12]}")
                .arg(i ? ", " : "", transforms[i].op)
                .arg(transforms[i].ours.median, 0, 'f', 3)
                .arg(transforms[i].qt.median, 0, 'f', 3)
                .arg(transforms[i].oursAlone.median, 0, 'f', 3)
                .arg(transforms[i].qtAlone.median, 0, 'f', 3)
                .arg(transforms[i].ratio.median, 0, 'f', 3)
                .arg(transforms[i].ratio.low, 0, 'f', 3)
                .arg(transforms[i].ratio.high, 0, 'f', 3)
                .arg(transforms[i].aloneRatio.median, 0, 'f', 3)
                .arg(transforms[i].aloneRatio.low, 0, 'f', 3)
                .arg(transforms[i].aloneRatio.high, 0, 'f', 3),
            1);
    }
    out += "], \"navigate\": [";
    for (std::size_t i = 0; i < navigate.size(); ++i) {
        const NavigateRow& r = navigate[i];
        out += WithCores(
            QStringLiteral(
                "%1{\"fixture\": \"%2\", \"move\": \"%9\", \"pause_ms\": %3, \"ahead_ms\": %4, "
                "\"today_ms\": %5, \"peak_mb\": %6, \"prepared\": %7, \"moves\": %8%10, "
                "\"scale\": %11, \"device_client\": \"%12x%13\"}")
                .arg(i ? ", " : "", r.fixture)
                .arg(r.pauseMs)
                .arg(r.aheadMs, 0, 'f', 2)
                .arg(r.todayMs, 0, 'f', 2)
                .arg(r.peakMb, 0, 'f', 1)
                .arg(r.taken)
                .arg(r.moves)
                .arg(r.move)
                .arg(r.move == "burst" || r.move == "held"
                         ? QStringLiteral(", \"final_index\": %1, \"painted\": %2")
                               .arg(r.final)
                               .arg(r.painted)
                         : QString())
                .arg(QString::number(r.scale))
                .arg(r.deviceWidth)
                .arg(r.deviceHeight),
            StartCoreCount());
    }
    for (std::size_t i = 0; i < slow.size(); ++i) {
        out += (i > 0 || !navigate.empty() ? ", " : "") +
               WithCores(SlowJson(slow[i]), StartCoreCount());
    }
    return out + "]}";
}

// The navigate section's three kinds of picture, from the display fixtures; the first also has
// its next-picture rows at a device pixel ratio of 2.
struct NavigateFixture {
    const char* name;
    int fixture;  // index into kFixtures
    bool scaled;
};
const NavigateFixture kNavigateFixtures[] = {
    {"24 MP 4:2:0", 0, true}, {"24 MP progressive", 4, false}, {"96 MP 4:2:0", 6, false}};
constexpr double kNavigateScale = 2;

// The slow section's picture: the 24 MP 4:2:0 kind, compressed to about 4 MB as a camera does.
constexpr int kSlowFixture = 0;
constexpr int kSlowQuality = 80;
constexpr const char* kSlowName = "24 MP 4:2:0 4 MB";

void PrintSlowRow(const SlowRow& row) {
    QString own;
    if (row.move == "escape") {
        own = QStringLiteral("  painted: ahead %1 today %2 ms")
                  .arg(row.aheadExtra.median, 0, 'f', 2)
                  .arg(row.todayExtra.median, 0, 'f', 2);
    } else if (row.move == "left") {
        own = QStringLiteral("  alone %1 ms (%2-%3)  ahead-alone %4 today-alone %5 ms")
                  .arg(row.alone.median, 0, 'f', 1)
                  .arg(row.alone.low, 0, 'f', 1)
                  .arg(row.alone.high, 0, 'f', 1)
                  .arg(row.ahead.median - row.alone.median, 0, 'f', 1)
                  .arg(row.today.median - row.alone.median, 0, 'f', 1);
    } else {
        own = QStringLiteral(
                  "  load: ahead %1 today %2 ms  arrival: ahead %3 today %4 ms  longest event: "
                  "ahead %5 (%6-%7) today %8 (%9-%10) ms")
                  .arg(row.aheadExtra.median, 0, 'f', 1)
                  .arg(row.todayExtra.median, 0, 'f', 1)
                  .arg(row.aheadArrival.median, 0, 'f', 2)
                  .arg(row.todayArrival.median, 0, 'f', 2)
                  .arg(row.aheadLongest.median, 0, 'f', 2)
                  .arg(row.aheadLongest.low, 0, 'f', 2)
                  .arg(row.aheadLongest.high, 0, 'f', 2)
                  .arg(row.todayLongest.median, 0, 'f', 2)
                  .arg(row.todayLongest.low, 0, 'f', 2)
                  .arg(row.todayLongest.high, 0, 'f', 2);
    }
    std::printf(
        "slow %-18s %-7s %.1f MB at %.0f kB/s  into %3d ms  ahead %8.2f ms (%8.2f-%8.2f)  today "
        "%8.2f ms (%8.2f-%8.2f)%s  peak %.1f MB\n",
        qPrintable(row.fixture), qPrintable(row.move), static_cast<double>(row.fileBytes) / 1e6,
        row.rate / 1e3, row.intoMs, row.ahead.median, row.ahead.low, row.ahead.high,
        row.today.median, row.today.low, row.today.high, qPrintable(own), row.peakMb);
    std::fflush(stdout);
}

// The usage lines at the head of this file.
constexpr const char* kUsage =
    "lumoskop-bench            the whole table\n"
    "  --quick                 one fixture, one client size\n"
    "  --json                  one JSON object instead of the table\n"
    "  --transforms            only the transforms\n"
    "  --default-allocator     without the program's memory policy\n"
    "  --fixture TEXT          only the fixtures whose name contains TEXT\n"
    "  --tags                  only the tagged rows (orientation 6, wide-gamut profile)\n"
    "  --navigate              only the navigate section (from the key press to the picture on\n"
    "                          screen: next, back, double-click, Start, burst; decoding ahead on\n"
    "                          and off; the 24 MP 4:2:0 next rows again at scale 2)\n"
    "  --scale S               the navigate section's rows at a device pixel ratio of S alone\n"
    "  --slow                  only the slow section: a 4 MB picture on a 1 MB/s FUSE drive,\n"
    "                          Escape and Left 300 ms into End's load, the window's longest\n"
    "                          stall during a load (needs fuse3 and python3-fusepy)\n"
    "  --folders               only the start in folders of 10, 10,000 and 100,000 pictures\n"
    "                          (to the window with its list, to the first picture; peak memory)\n"
    "  --bands                 only the banded decode against the single-thread one: 24 and\n"
    "                          96 MP with restart markers every MCU row, every 4 MCUs and none\n"
    "  --pool                  only the worker pool: a burst of tasks, fresh and after an idle\n"
    "                          spell (time to the last task's end, the most run at once)\n"
    "  --help                  these lines\n";

}  // namespace

int main(int argc, char** argv) {
    // Before anything pins this process to one core: the cores its children may use.
    NoteStartCores();
    if (!qEnvironmentVariableIsEmpty(kBigFolderChildVariable)) {
        return RunBigFolderBench(false);
    }
    // The program's own memory policy (TApplication sets it at start), also in the children;
    // --default-allocator leaves the allocator's own to show what the policy saves.
    bool defaultAllocator = false;
    for (int i = 1; i < argc; ++i) {
        defaultAllocator = defaultAllocator || std::strcmp(argv[i], "--default-allocator") == 0;
    }
    if (!defaultAllocator) {
        KeepFreedMemoryForReuse();
    }
    if (argc >= 2 && std::strcmp(argv[1], "--navigate-child") == 0) {
        return RunNavigateChild(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--slow-child") == 0) {
        return RunSlowChild(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--pool") == 0) {
        return RunPoolBench(argc, argv);  // bench/Pool.cpp, on the cores the run was given
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bands") == 0) {
        return RunBandsBench(argc, argv);  // bench/Bands.cpp, on the cores the run was given
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc == 2 && std::strcmp(argv[1], "--navigate-folders") == 0) {
        // Only makes the navigate section's folders and prints them (for bench/key-to-screen.sh).
        QCoreApplication app(argc, argv);
        for (const NavigateFixture& kind : kNavigateFixtures) {
            const Fixture& fixture = kFixtures[kind.fixture];
            std::printf("%s\n", qPrintable(NavigateFolder(EnsureFixture(fixture),
                                                          EnsureFixture(fixture, 1))));
        }
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return RunChild(argv);
    }
    QCoreApplication app(argc, argv);
    bool quick = false;
    bool json = false;
    bool transformsOnly = false;
    bool navigateOnly = false;
    bool tagsOnly = false;
    bool slowOnly = false;
    bool foldersOnly = false;
    const char* fixtureFilter = nullptr;
    double scale = 0;  // 0: the usual rows at 1 and the scaled ones at kNavigateScale
    int repetitions = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        if (std::strcmp(argv[i], "--transforms") == 0)
            transformsOnly = true;
        if (std::strcmp(argv[i], "--navigate") == 0)
            navigateOnly = true;
        if (std::strcmp(argv[i], "--tags") == 0)
            tagsOnly = true;
        if (std::strcmp(argv[i], "--slow") == 0)
            slowOnly = true;
        if (std::strcmp(argv[i], "--folders") == 0)
            foldersOnly = true;
        if (std::strcmp(argv[i], "--fixture") == 0 && i + 1 < argc)
            fixtureFilter = argv[++i];
        if (std::strcmp(argv[i], "--scale") == 0) {
            scale = i + 1 < argc ? std::strtod(argv[++i], nullptr) : 0;
            if (!(scale > 0)) {
                std::fprintf(stderr, "--scale needs a device pixel ratio above 0\n");
                return 2;
            }
        }
    }
    // An option it does not know is a mistake, not a request for the whole table (25 minutes).
    for (int i = 1; i < argc; ++i) {
        static constexpr const char* kKnown[] = {
            "--quick", "--json", "--transforms",        "--navigate",
            "--tags",  "--slow", "--default-allocator", "--folders"};
        const bool known = std::any_of(std::begin(kKnown), std::end(kKnown),
                                       [&](const char* o) { return std::strcmp(argv[i], o) == 0; });
        if (std::strcmp(argv[i], "--fixture") == 0 || std::strcmp(argv[i], "--scale") == 0) {
            ++i;  // its value
        } else if (!known) {
            std::fprintf(stderr, "unknown option %s\n\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (foldersOnly) {
        return RunBigFolderBench(json);
    }
    // Every method runs on the core the run started on: on a small virtual machine the cores'
    // speed varies with the host's load, and a move mid-run falls on some methods more than others.
    const int core = sched_getcpu();
    if (core >= 0) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(core, &cores);
        sched_setaffinity(0, sizeof cores, &cores);
        if (!json) {
            std::printf("(all methods on core %d)\n", core);
        }
    }
    const char* self = argv[0];
    const double baselineMb = ChildPeakMb(self, "none", EnsureFixture(kFixtures[0]), kClients[0]);

    std::vector<DisplayRow> rows;
    for (const Fixture& fixture : kFixtures) {
        if (transformsOnly || navigateOnly || tagsOnly || slowOnly)
            break;
        if (fixtureFilter != nullptr && std::strstr(fixture.name, fixtureFilter) == nullptr)
            continue;
        const std::vector<Picture> pictures{{&fixture, &kUntagged, EnsureFixture(fixture)}};
        for (const Client& client : kClients) {
            const DisplayRow row =
                MeasureDisplay(self, "display", pictures, client, repetitions, baselineMb).front();
            if (!json) {
                PrintDisplayRow(row, row.fixture);
            }
            rows.push_back(row);
            if (quick)
                break;
        }
        if (quick)
            break;
    }
    // The tagged rows: the same picture untagged, with an EXIF orientation (a quarter turn, so
    // that its rows land in columns) and with a wide-gamut profile, measured together.
    const Fixture& taggedFixture = kFixtures[kTaggedFixture];
    const bool tagRows =
        !transformsOnly && !navigateOnly && !slowOnly && (tagsOnly || !quick) &&
        (fixtureFilter == nullptr || std::strstr(taggedFixture.name, fixtureFilter) != nullptr);
    if (tagRows) {
        const QString untagged = EnsureFixture(taggedFixture);
        std::vector<Picture> pictures{{&taggedFixture, &kUntagged, untagged}};
        for (const Tagging* tagging : {&kOriented, &kConverted}) {
            pictures.push_back(
                {&taggedFixture, tagging, EnsureFixture(taggedFixture, 0, *tagging)});
            CheckSamePixels(untagged, pictures.back().path);
        }
        const std::vector<DisplayRow> tagged = MeasureDisplay(
            self, "tags", pictures, kClients[kTaggedClient], repetitions, baselineMb);
        if (!json) {
            for (const DisplayRow& row : tagged) {
                PrintDisplayRow(row, row.fixture + ' ' + QString::fromLatin1(row.tagging->label));
                if (row.tagging == &kOriented) {
                    PrintTaggedRatio(row, tagged[0], "oriented/unoriented display");
                } else if (row.tagging == &kConverted) {
                    PrintTaggedRatio(row, tagged[0], "converted/untagged display");
                }
            }
        }
        rows.insert(rows.end(), tagged.begin(), tagged.end());
    }

    std::vector<TransformRow> transforms;
    if (!navigateOnly && !tagsOnly && !slowOnly) {
        TransformBench bench(1920, 1080);
        const std::pair<const char*, void (*)(TBitmap&)> ops[] = {
            {"RotateBitmapRight", RotateBitmapRight},
            {"RotateBitmapLeft", RotateBitmapLeft},
            {"MirrorBitmap", MirrorBitmap},
            {"FlipBitmap", FlipBitmap}};
        const std::function<QImage(const QImage&)> qtOps[] = {
            [](const QImage& i) { return i.transformed(QTransform().rotate(90)); },
            [](const QImage& i) { return i.transformed(QTransform().rotate(-90)); },
            [](const QImage& i) { return i.mirrored(true, false); },
            [](const QImage& i) { return i.mirrored(false, true); }};
        // Rounds side by side: ours then Qt's, once each (they compete for the cache: five
        // bitmaps of 6 MB between them), then a block of several of ours then of Qt's, whose
        // last run finds its own pixels where the one before left them, as in the program
        // ("alone"). Each round gives a ratio; their median is reported with the middle half's
        // range.
        constexpr int kRounds = 41;
        constexpr int kBlock = 4;
        for (int k = 0; k < 4; ++k) {
            std::vector<double> ours, theirs, oursAlone, theirsAlone;
            const auto runOurs = [&] { return TimeMs([&] { ops[k].second(bench.bitmap); }); };
            const auto runQt = [&] { return TimeMs([&] { bench.Keep(qtOps[k](bench.image)); }); };
            const auto block = [](const auto& run) {
                std::vector<double> times;
                times.reserve(kBlock);
                for (int i = 0; i < kBlock; ++i) {
                    times.push_back(run());
                }
                return Summarise(times).median;
            };
            for (int round = 0; round <= kRounds; ++round) {
                const double a = runOurs();
                const double b = runQt();
                const double aloneA = block(runOurs);
                const double aloneB = block(runQt);
                if (round > 0) {  // round 0 warms up
                    ours.push_back(a);
                    theirs.push_back(b);
                    oursAlone.push_back(aloneA);
                    theirsAlone.push_back(aloneB);
                }
            }
            TransformRow row{QString::fromLatin1(ops[k].first),
                             Summarise(ours),
                             Summarise(theirs),
                             Summarise(oursAlone),
                             Summarise(theirsAlone),
                             RatioOfRounds(ours, theirs),
                             RatioOfRounds(oursAlone, theirsAlone)};
            if (!json) {
                std::printf(
                    "%-18s 1920x1080  ours %6.2f ms (%5.2f-%5.2f)  qt %6.2f ms  | ours/qt "
                    "%.2f (%.2f-%.2f) | alone: ours %5.2f qt %5.2f ours/qt %.2f (%.2f-%.2f)\n",
                    ops[k].first, row.ours.median, row.ours.low, row.ours.high, row.qt.median,
                    row.ratio.median, row.ratio.low, row.ratio.high, row.oursAlone.median,
                    row.qtAlone.median, row.aloneRatio.median, row.aloneRatio.low,
                    row.aloneRatio.high);
            }
            transforms.push_back(row);
        }
    }
    std::vector<NavigateRow> navigate;
    for (const NavigateFixture& kind : kNavigateFixtures) {
        if (transformsOnly || tagsOnly || slowOnly || (quick && !navigateOnly))
            break;
        if (fixtureFilter != nullptr && std::strstr(kind.name, fixtureFilter) == nullptr)
            continue;
        const Fixture& fixture = kFixtures[kind.fixture];
        const QString first = EnsureFixture(fixture);
        const QString second = EnsureFixture(fixture, 1);
        const QString folder = NavigateFolder(first, second);
        struct Run {
            const char* move;
            int pauseMs;
            int rounds;
            QString folder;
            double scale;
        };
        const double base = scale > 0 ? scale : 1;
        std::vector<Run> runs = {
            {"next", 0, 3, folder, base},     {"next", 1000, 3, folder, base},
            {"back", 1000, 5, folder, base},  {"double-click", 250, 5, folder, base},
            {"start", 1000, 5, folder, base}, {"burst", 33, 3, BurstFolder(first, second), base}};
        if (kind.scaled) {
            // A held key (autorepeat at 25 a second): how many of the pictures passed are painted.
            runs.push_back({"held", 40, 3, BurstFolder(first, second), base});
        }
        if (scale == 0 && kind.scaled) {
            // Beside the next-picture rows, so that the cost of the pixels reads off directly;
            // and the next picture after a look long enough for the free memory to go back.
            runs.insert(runs.begin() + 2,
                        {{"next", 0, 3, folder, kNavigateScale},
                         {"next", 1000, 3, folder, kNavigateScale},
                         {"next-idle", TIdleRelease::kIdleMs + 1000, 2, folder, base}});
        }
        for (const Run& run : runs) {
            const NavigateRow row =
                RunNavigate(self, QString::fromLatin1(kind.name), run.folder,
                            QString::fromLatin1(run.move), run.pauseMs, run.rounds, run.scale);
            if (!json) {
                std::printf(
                    "navigate %-18s %-12s scale %g %dx%d  pause %4d ms  ahead %7.2f ms "
                    "(%7.2f-%7.2f)  today %7.2f ms (%7.2f-%7.2f)  ahead/today %.3f  held %d of %d  "
                    "peak %.1f MB%s\n",
                    kind.name, run.move, row.scale, row.deviceWidth, row.deviceHeight, run.pauseMs,
                    row.aheadMs, row.aheadLow, row.aheadHigh, row.todayMs, row.todayLow,
                    row.todayHigh, row.aheadMs / row.todayMs, row.taken, row.moves, row.peakMb,
                    row.move == "burst" || row.move == "held"
                        ? qPrintable(QStringLiteral("  final index %1  painted %2 of %3 passed")
                                         .arg(row.final)
                                         .arg(row.painted)
                                         .arg(row.moves * (row.move == "held" ? 50 : 30)))
                        : "");
                std::fflush(stdout);
            }
            navigate.push_back(row);
        }
    }
    // The slow section: its own folder on the slow drive, not at another scale.
    std::vector<SlowRow> slow;
    const bool slowRows =
        (slowOnly || (!transformsOnly && !navigateOnly && !tagsOnly && !quick && scale == 0)) &&
        (fixtureFilter == nullptr || std::strstr(kSlowName, fixtureFilter) != nullptr);
    if (slowRows) {
        const Fixture& fixture = kFixtures[kSlowFixture];
        slow = RunSlow(self, QString::fromLatin1(kSlowName),
                       EnsureFixture(fixture, 0, kUntagged, kSlowQuality),
                       EnsureFixture(fixture, 1, kUntagged, kSlowQuality), 3);
        if (!json) {
            for (const SlowRow& row : slow) {
                PrintSlowRow(row);
            }
        }
    }
    const bool tablesOnly = transformsOnly || navigateOnly || tagsOnly || slowOnly;
    const QString listing = tablesOnly ? QString() : ListingResult(repetitions);
    const QString freshBitmap =
        tablesOnly ? QString()
                   : FreshBitmapResult(EnsureFixture(kFixtures[0]), kClients[0].width,
                                       kClients[0].height, repetitions);
    if (json) {
        std::printf("%s\n", qPrintable(Json(rows, transforms, navigate, slow, baselineMb)));
    } else {
        if (!tablesOnly) {
            std::printf("%s\n%s\n", qPrintable(freshBitmap), qPrintable(listing));
        }
        std::printf(
            "(peak memory figures are above that of a child that only starts: %.1f MB;\n"
            " the navigate section's are the whole run's)\n",
            baselineMb);
    }
    return 0;
}

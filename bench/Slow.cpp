// The benchmark's slow section: the window in a folder on a drive that delivers 1 MB a second (a
// read-only FUSE passthrough that the section mounts itself), where a camera picture takes
// seconds to read. It measures how fast Escape and a step back leave a load under way, and how
// long the window's thread stalls while one runs.
#include "bench/BenchMethods.h"

#include "ImageWin/ImageWin.h"
#include "platform/base/FitRule.h"
#include "platform/components/KeyCodes.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/PictureDraw.h"
#include "platform/system/FileSystem.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSlowPictures = 8;
// The look at the first picture before End: with decoding ahead on, the next picture's
// preparation is under way when End comes.
constexpr int kLookMs = 1000;
// A file of one byte beside the pictures (not listed: not "*.jpg"); reading it through the drive
// waits until every read asked of it before has been delivered.
constexpr const char* kDrainFile = "ruhe.txt";

QString SlowFolder(const QString& first, const QString& second) {
    QString folder = QFileInfo(first).path() + "/slow-" + QFileInfo(first).baseName();
    QDir().mkpath(folder);
    for (int i = 1; i <= kSlowPictures; ++i) {
        // Copies, not links: a link would lead the read out of the slow drive.
        const QString copy = folder + QStringLiteral("/bild%1.jpg").arg(i);
        if (!QFileInfo::exists(copy) && !QFile::copy(i % 2 ? first : second, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(copy));
            std::exit(1);
        }
    }
    QFile drain(folder + '/' + kDrainFile);
    if (!drain.exists() && (!drain.open(QIODevice::WriteOnly) || drain.write("x", 1) != 1)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(drain.fileName()));
        std::exit(1);
    }
    return folder;
}

// The slow drive's script: LUMOSKOP_SLOWFS, else the end-to-end test's beside this source.
QString SlowFsScript() {
    const QByteArray chosen = qgetenv("LUMOSKOP_SLOWFS");
    if (!chosen.isEmpty()) {
        return QString::fromLocal8Bit(chosen);
    }
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../tests/e2e/slowfs.py";
}

// Debian's fusepy is installed for the system's interpreter, which another one first on the
// path may lack.
QString Python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

// A folder mounted through the slow drive for as long as the object lives.
class SlowMount {
  public:
    SlowMount(const QString& source, double rate) {
        if (!point_.isValid()) {
            std::fprintf(stderr, "slow: no folder for the mount point\n");
            std::exit(1);
        }
        fs_.setProcessChannelMode(QProcess::ForwardedChannels);
        fs_.start(Python(), {SlowFsScript(), QStringLiteral("--rate"),
                             QString::number(rate, 'f', 0), source, point_.path()});
        struct stat parent = {};
        const QByteArray above = QFileInfo(point_.path()).absolutePath().toLocal8Bit();
        for (int wait = 0; wait < 200 && !mounted_; ++wait) {
            QThread::msleep(50);
            struct stat point = {};
            mounted_ = ::stat(point_.path().toLocal8Bit().constData(), &point) == 0 &&
                       ::stat(above.constData(), &parent) == 0 && point.st_dev != parent.st_dev;
            if (fs_.state() == QProcess::NotRunning) {
                break;
            }
        }
        if (!mounted_) {
            std::fprintf(stderr,
                         "slow: %s did not mount (it needs fuse3 and python3-fusepy: make deps)\n",
                         qPrintable(SlowFsScript()));
            Unmount();
            std::exit(1);
        }
    }
    ~SlowMount() { Unmount(); }
    SlowMount(const SlowMount&) = delete;
    SlowMount& operator=(const SlowMount&) = delete;

    QString Path() const { return point_.path(); }

    // Unmounts (a child left reading holds the mount busy for a moment: tried again, then
    // detached) and waits for the drive's process to end, which ends it when it does not.
    void Unmount() {
        for (int attempt = 0; mounted_ && attempt < 10; ++attempt) {
            mounted_ = QProcess::execute(QStringLiteral("fusermount3"),
                                         {QStringLiteral("-u"), point_.path()}) != 0;
            if (mounted_) {
                QThread::msleep(500);
            }
        }
        if (mounted_) {
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), point_.path()});
            mounted_ = false;
        }
        if (fs_.state() != QProcess::NotRunning && !fs_.waitForFinished(5000)) {
            fs_.kill();
            fs_.waitForFinished(2000);
        }
        point_.remove();  // empty now; a run that stops early leaves no folder behind
    }

  private:
    QTemporaryDir point_;
    QProcess fs_;
    bool mounted_ = false;
};

// One measured move of a child: the row's figure, its extra and the arrival's event.
struct SlowSample {
    double figure = 0;
    double extra = 0;
    double arrival = 0;
    double longest = 0;
};

void Fail(const char* what) {
    std::fprintf(stderr, "slow: %s\n", what);
    std::exit(1);
}

// Waits until the drive has delivered every read asked of it so far, the abandoned loads' last
// chunks among them (a stop is seen between chunks).
void Settle() {
    for (int i = 0; i < 2; ++i) {
        Look(300);
        QFile drain(QString::fromLocal8Bit(FullPath(kDrainFile)));
        if (!drain.open(QIODevice::ReadOnly) || drain.read(1).size() != 1) {
            Fail("cannot read the drive's drain file");
        }
    }
}

int LastIndex() {
    return ImageForm->FileListBox1->Count() - 1;
}

// The first picture shown, a look, End pressed, and intoMs of its load with the event loop
// running; the load must still be under way.
void IntoEndsLoad(int intoMs) {
    ShowFirst(0);
    Look(kLookMs);
    ImageForm->KeyDown(vk::End, {});
    Look(intoMs);
    if (!ImageForm->DisplayAwaited()) {
        Fail("the last picture arrived before the move: the drive is not slow");
    }
}

// Notes that the window has painted itself.
class PaintWatch : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

SlowSample MeasureEscape() {
    IntoEndsLoad(kSlowIntoMs);
    PaintWatch watch;
    ImageForm->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    ImageForm->KeyDown(vk::Escape, {});
    SlowSample sample;
    sample.figure = Since(clock);
    if (ImageForm->Image1->Visible() || ImageForm->Caption() != QLatin1String("*.jpg")) {
        Fail("Escape did not return to browse mode");
    }
    sample.extra = Events().RunUntil([&watch] { return watch.painted; }, clock, 2000);
    ImageForm->removeEventFilter(&watch);
    return sample;
}

SlowSample MeasureLeft() {
    IntoEndsLoad(kSlowIntoMs);
    QElapsedTimer clock;
    clock.start();
    ImageForm->KeyDown(vk::Left, {});
    SlowSample sample;
    sample.figure = ShownAfter(clock);
    Expect(LastIndex() - 1);
    return sample;
}

SlowSample MeasureStall() {
    ShowFirst(0);
    Look(kLookMs);
    QElapsedTimer clock;
    std::vector<double> ticks{0};  // from the press on
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(Since(clock)); });
    clock.start();
    timer.start(5);
    ImageForm->KeyDown(vk::End, {});
    SlowSample sample;
    sample.extra = ShownAfter(clock);
    timer.stop();
    Expect(LastIndex());
    const double arrivalStart = Events().EndingEventStart();
    sample.arrival = Events().EndingEventEnd() - arrivalStart;
    sample.longest = Events().LongestEvent();
    // Up to the arrival's event, which is reported apart.
    ticks.push_back(arrivalStart);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        sample.figure = std::max(sample.figure, ticks[i] - ticks[i - 1]);
    }
    return sample;
}

// The picture before the last, read through the drive and decoded for the window by itself, on
// this thread: what the step back costs at the least.
double MeasureAlone() {
    Settle();
    const QByteArray path = FullPath(ImageForm->FileListBox1->Item(LastIndex() - 1));
    QElapsedTimer clock;
    clock.start();
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    TBitmap bitmap;
    DrawPicture(jpeg,
                FittedRect(jpeg.Width(), jpeg.Height(), ImageForm->DeviceClientWidth(),
                           ImageForm->DeviceClientHeight()),
                bitmap);
    return Since(clock);
}

struct NamedSlowMove {
    const char* name;
    SlowSample (*measure)();
};
constexpr NamedSlowMove kSlowMoves[] = {
    {"escape", MeasureEscape}, {"left", MeasureLeft}, {"stall", MeasureStall}};

QString Figures(const Stats& stats) {
    return QStringLiteral("%1 %2 %3")
        .arg(stats.median, 0, 'f', 2)
        .arg(stats.low, 0, 'f', 2)
        .arg(stats.high, 0, 'f', 2);
}

Stats StatsAt(const QList<QByteArray>& f, int at) {
    return {f[at].toDouble(), f[at + 1].toDouble(), f[at + 2].toDouble()};
}

}  // namespace

std::vector<SlowRow> RunSlow(const char* self, const QString& fixture, const QString& first,
                             const QString& second, int rounds) {
    const QString folder = SlowFolder(first, second);
    SlowMount mount(folder, kSlowRate);
    std::vector<SlowRow> rows;
    for (const NamedSlowMove& move : kSlowMoves) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(self),
                    {"--slow-child", mount.Path(), QString::fromLatin1(move.name),
                     QString::number(rounds)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "slow child failed for %s\n", move.name);
            mount.Unmount();
            std::exit(1);
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 34) {
            std::fprintf(stderr, "slow child gave no figures\n");
            mount.Unmount();
            std::exit(1);
        }
        SlowRow row;
        row.fixture = fixture;
        row.move = QString::fromLatin1(move.name);
        row.intoMs = std::strcmp(move.name, "stall") == 0 ? 0 : kSlowIntoMs;
        row.pauseMs = kLookMs;
        row.rate = kSlowRate;
        row.ahead = StatsAt(f, 0);
        row.today = StatsAt(f, 3);
        row.aheadExtra = StatsAt(f, 6);
        row.todayExtra = StatsAt(f, 9);
        row.aheadArrival = StatsAt(f, 12);
        row.todayArrival = StatsAt(f, 15);
        row.aheadLongest = StatsAt(f, 18);
        row.todayLongest = StatsAt(f, 21);
        row.alone = StatsAt(f, 24);
        row.peakMb = f[27].toDouble() / 1024.0;
        row.taken = f[28].toInt();
        row.moves = f[29].toInt();
        row.scale = f[30].toDouble();
        row.deviceWidth = f[31].toInt();
        row.deviceHeight = f[32].toInt();
        row.fileBytes = f[33].toLongLong();
        rows.push_back(row);
    }
    return rows;
}

int RunSlowChild(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const QByteArray folder = argv[2];
    const auto* move = std::find_if(
        std::begin(kSlowMoves), std::end(kSlowMoves),
        [&](const NamedSlowMove& candidate) { return std::strcmp(candidate.name, argv[3]) == 0; });
    if (move == std::end(kSlowMoves)) {
        std::fprintf(stderr, "unknown slow move %s\n", argv[3]);
        return 2;
    }
    const int rounds = std::atoi(argv[4]);
    PrepareWindowChild();
    EventClock qt(argc, argv);
    const BenchWindow window(folder);
    if (ImageForm->FileListBox1->Count() != kSlowPictures) {
        Fail("the slow folder does not list its pictures");
    }
    const bool left = std::strcmp(move->name, "left") == 0;

    std::vector<double> figure[2], extra[2], arrival[2], longest[2], alone;
    int moves = 0;
    int takenBefore = 0;
    // Round 0 warms up; then each round moves once with decoding ahead and once without, and the
    // step back's picture is read and decoded alone.
    for (int round = 0; round <= rounds; ++round) {
        if (round == 1) {
            takenBefore = ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept();
        }
        for (const bool on : {true, false}) {
            ImageForm->Pictures->SetEnabled(on);
            ShowBrowser();
            Settle();
            const SlowSample sample = move->measure();
            ShowBrowser();
            if (round > 0) {
                figure[on ? 0 : 1].push_back(sample.figure);
                extra[on ? 0 : 1].push_back(sample.extra);
                arrival[on ? 0 : 1].push_back(sample.arrival);
                longest[on ? 0 : 1].push_back(sample.longest);
                moves += on ? 1 : 0;
            }
        }
        const double a = left ? MeasureAlone() : 0;
        if (round > 0) {
            alone.push_back(a);
        }
    }
    Settle();
    const int taken =
        ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept() - takenBefore;
    const qint64 fileBytes =
        QFileInfo(QString::fromLocal8Bit(ImageForm->FileListBox1->Item(LastIndex()))).size();
    std::printf(
        "%s %s %s %s %s %s %s %s %s %ld %d %d %.6g %d %d %lld\n",
        qPrintable(Figures(Summarise(figure[0]))), qPrintable(Figures(Summarise(figure[1]))),
        qPrintable(Figures(Summarise(extra[0]))), qPrintable(Figures(Summarise(extra[1]))),
        qPrintable(Figures(Summarise(arrival[0]))), qPrintable(Figures(Summarise(arrival[1]))),
        qPrintable(Figures(Summarise(longest[0]))), qPrintable(Figures(Summarise(longest[1]))),
        qPrintable(Figures(Summarise(alone))), HighWaterKb(), taken, moves,
        ImageForm->DevicePixelRatio(), ImageForm->DeviceClientWidth(),
        ImageForm->DeviceClientHeight(), static_cast<long long>(fileBytes));
    return 0;
}

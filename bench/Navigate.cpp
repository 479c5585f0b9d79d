#include "bench/Navigate.h"

#include "bench/BenchMethods.h"
#include "bench/Measure.h"

#include "ImageWin/ImageWin.h"
#include "platform/components/KeyCodes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kPictures = 8;
constexpr int kBurstPictures = 60;
constexpr int kBurstPresses = 30;
constexpr int kHeldPresses = 50;  // a held key's autorepeat
// Pictures that reached the screen during the bursts with decoding ahead on (captions written).
int gPainted = 0;

}  // namespace

QString NavigateFolder(const QString& first, const QString& second) {
    QString folder = QFileInfo(first).path() + "/navigate-" + QFileInfo(first).baseName();
    QDir().mkpath(folder);
    for (int i = 1; i <= kPictures; ++i) {
        const QString copy = folder + QStringLiteral("/bild%1.jpg").arg(i);
        if (!QFileInfo::exists(copy) && !QFile::copy(i % 2 ? first : second, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(copy));
            std::exit(1);
        }
    }
    return folder;
}

QString BurstFolder(const QString& first, const QString& second) {
    QString folder = QFileInfo(first).path() + "/burst-" + QFileInfo(first).baseName();
    QDir().mkpath(folder);
    for (int i = 1; i <= kBurstPictures; ++i) {
        const QString link = folder + QStringLiteral("/bild%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        if (!QFileInfo(link).isSymLink() && !QFile::link(i % 2 ? first : second, link)) {
            std::fprintf(stderr, "cannot link %s\n", qPrintable(link));
            std::exit(1);
        }
    }
    return folder;
}

NavigateRow RunNavigate(const char* self, const QString& fixture, const QString& folder,
                        const QString& move, int pauseMs, int rounds, double scale) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The ratio is fixed when the child's QApplication is made; a per-screen factor from the
    // caller's environment would multiply it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    child.setProcessEnvironment(environment);
    child.start(QString::fromLocal8Bit(self), {"--navigate-child", folder, move,
                                               QString::number(pauseMs), QString::number(rounds)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "navigate child failed for %s\n", qPrintable(fixture));
        std::exit(1);
    }
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 14) {
        std::fprintf(stderr, "navigate child gave no figures\n");
        std::exit(1);
    }
    const double ratio = f[10].toDouble();
    if (std::abs(ratio - scale) > 1e-6) {
        std::fprintf(stderr, "navigate child ran at a device pixel ratio of %g, not %g\n", ratio,
                     scale);
        std::exit(1);
    }
    NavigateRow row;
    row.fixture = fixture;
    row.move = move;
    row.pauseMs = pauseMs;
    row.aheadMs = f[0].toDouble();
    row.aheadLow = f[1].toDouble();
    row.aheadHigh = f[2].toDouble();
    row.todayMs = f[3].toDouble();
    row.todayLow = f[4].toDouble();
    row.todayHigh = f[5].toDouble();
    row.peakMb = f[6].toDouble() / 1024.0;
    row.taken = f[7].toInt();
    row.moves = f[8].toInt();
    row.final = f[9].toInt();
    row.scale = ratio;
    row.deviceWidth = f[11].toInt();
    row.deviceHeight = f[12].toInt();
    row.painted = f[13].toInt();
    return row;
}

namespace {

// Presses of Right from another thread, one every pauseMs, queued for the window as X input is;
// returns the milliseconds from the last press to the picture it reached on screen. painted
// counts the pictures that reached the screen meanwhile (each writes its caption).
double Burst(int presses, int pauseMs, int& painted) {
    ShowFirst(0);
    Look(1000);
    painted = 0;
    const QMetaObject::Connection counting =
        QObject::connect(ImageForm, &QWidget::windowTitleChanged, [&painted] { ++painted; });
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastPress{0};
    int handled = 0;  // presses the window has taken, on its own thread
    std::thread presser([&] {
        for (int i = 0; i < presses; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            lastPress.store(clock.nsecsElapsed());
            QMetaObject::invokeMethod(
                ImageForm,
                [&handled] {
                    ++handled;
                    ImageForm->KeyDown(vk::Right, {});
                },
                Qt::QueuedConnection);
        }
    });
    const double shownAt = Events().RunUntil(
        [&] { return handled == presses && !ImageForm->DisplayAwaited(); }, clock);
    presser.join();
    QCoreApplication::processEvents();  // nothing may move on after the last press
    QObject::disconnect(counting);
    Expect(presses);
    return shownAt - static_cast<double>(lastPress.load()) / 1e6;
}

// The key's press, as X delivers it to the window, and the time until its picture is on screen.
double PressAndWait(std::uint16_t key) {
    QElapsedTimer clock;
    clock.start();
    ImageForm->KeyDown(key, {});
    return ShownAfter(clock);
}

// The next picture, a look of pauseMs with the event loop running before each press. One
// measured move each from browse mode, its milliseconds added to samples.
void MeasureNext(int pauseMs, std::vector<double>& samples) {
    ShowFirst(0);
    for (int k = 1; k < kPictures; ++k) {
        Look(pauseMs);
        samples.push_back(PressAndWait(vk::Right));
        Expect(k);
    }
}

void MeasureBack(int pauseMs, std::vector<double>& samples) {
    ShowFirst(0);
    for (int k = 1; k <= 2; ++k) {
        Look(pauseMs);
        PressAndWait(vk::Right);
        Expect(k);
    }
    Look(pauseMs);
    samples.push_back(PressAndWait(vk::Left));
    Expect(1);
}

void MeasureDoubleClick(int pauseMs, std::vector<double>& samples) {
    ImageForm->FileListBox1->SetItemIndex(3);  // the first click
    Look(pauseMs);
    QElapsedTimer clock;
    clock.start();
    ImageForm->FileListBox1DblClick(nullptr);
    samples.push_back(ShownAfter(clock));
    Expect(3);
}

void MeasureStart(int pauseMs, std::vector<double>& samples) {
    ImageForm->FileListBox1->SetItemIndex(-1);
    ShowBrowser();
    Look(pauseMs);
    QElapsedTimer clock;
    clock.start();
    ImageForm->Button1Click(nullptr);
    samples.push_back(ShownAfter(clock));
    ImageForm->Timer1->SetEnabled(false);
    Expect(0);
}

void MeasureBurst(int pauseMs, std::vector<double>& samples) {
    int painted = 0;
    samples.push_back(Burst(kBurstPresses, pauseMs, painted));
    gPainted += ImageForm->Pictures->Enabled() ? painted : 0;
}

// A held key: 50 presses (autorepeat), one every pauseMs.
void MeasureHeld(int pauseMs, std::vector<double>& samples) {
    int painted = 0;
    samples.push_back(Burst(kHeldPresses, pauseMs, painted));
    gPainted += ImageForm->Pictures->Enabled() ? painted : 0;
}

struct NamedMove {
    const char* name;
    void (*measure)(int pauseMs, std::vector<double>& samples);
};
// "next-idle" is the next picture after a look long enough for the free memory to go back.
constexpr NamedMove kMoves[] = {{"next", MeasureNext},   {"next-idle", MeasureNext},
                                {"back", MeasureBack},   {"double-click", MeasureDoubleClick},
                                {"start", MeasureStart}, {"burst", MeasureBurst},
                                {"held", MeasureHeld}};

// The move's measuring function, or nullptr for a name not in the table.
auto MoveNamed(const QString& name) -> decltype(NamedMove::measure) {
    for (const NamedMove& move : kMoves) {
        if (name == QLatin1String(move.name)) {
            return move.measure;
        }
    }
    return nullptr;
}

}  // namespace

int RunNavigateChild(int argc, char** argv) {
    if (argc != 6) {
        return 2;
    }
    const QByteArray folder = argv[2];
    const auto measure = MoveNamed(QString::fromLatin1(argv[3]));
    if (measure == nullptr) {
        std::fprintf(stderr, "unknown move %s\n", argv[3]);
        return 2;
    }
    const int pauseMs = std::atoi(argv[4]);
    const int rounds = std::atoi(argv[5]);
    PrepareWindowChild();
    EventClock qt(argc, argv);
    const BenchWindow window(folder);

    std::vector<double> ahead, today;
    int moves = 0;
    int takenBefore = 0;
    int final = -1;
    // Round 0 warms up; then each round moves once with and once without.
    for (int round = 0; round <= rounds; ++round) {
        if (round == 1) {
            takenBefore = ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept();
        }
        if (round == 1) {
            gPainted = 0;
        }
        for (const bool on : {true, false}) {
            ImageForm->Pictures->SetEnabled(on);
            ShowBrowser();  // browse mode prepares only with decoding ahead on
            std::vector<double> samples;
            measure(pauseMs, samples);
            const int reached = CurrentIndex;
            if (round > 0) {
                std::vector<double>& into = on ? ahead : today;
                into.insert(into.end(), samples.begin(), samples.end());
                moves += on ? static_cast<int>(samples.size()) : 0;
                final = on ? reached : final;
            }
            ShowBrowser();
        }
    }
    const int taken =
        ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept() - takenBefore;
    const Stats a = Summarise(ahead);
    const Stats t = Summarise(today);
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f %ld %d %d %d %.6g %d %d %d\n", a.median, a.low,
                a.high, t.median, t.low, t.high, HighWaterKb(), taken, moves, final,
                ImageForm->DevicePixelRatio(), ImageForm->DeviceClientWidth(),
                ImageForm->DeviceClientHeight(), gPainted);
    return 0;
}

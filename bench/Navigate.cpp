#include "bench/Navigate.h"

#include "bench/Measure.h"

#include "ImageWin/ImageWin.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/KeyCodes.h"

#include <sched.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kPictures = 8;
constexpr int kBurstPictures = 40;
constexpr int kBurstPresses = 30;

// Any error box would wait for a click that never comes: the run stops instead.
class FailingPresenter : public MessagePresenter {
  public:
    void ShowError(const QString&, const QString& text) override {
        std::fprintf(stderr, "navigate: error box: %s\n", qPrintable(text));
        std::exit(1);
    }
    void ShowMessage(const QString&, const QString& text) override { ShowError({}, text); }
};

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
    if (f.size() != 13) {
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
    return row;
}

namespace {

void Pause(int ms) {
    if (ms > 0) {
        QThread::msleep(static_cast<unsigned long>(ms));  // a person looking
    }
}

double Since(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void ShowFirst(int index) {
    ImageForm->FileListBox1->SetItemIndex(index);
    ImageForm->FileListBox1DblClick(nullptr);
}

void Expect(int index) {
    if (CurrentIndex != index) {
        std::fprintf(stderr, "navigate: at %d, expected %d\n", CurrentIndex, index);
        std::exit(1);
    }
}

// Thirty presses of Right from another thread, one every pauseMs, queued for the window as X
// input is; returns the milliseconds from the last press to the caption of the 31st picture.
double Burst(int pauseMs) {
    ShowFirst(0);
    Pause(1000);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastPress{0};
    double shownAt = -1;
    QEventLoop loop;
    const QString target = QStringLiteral("Bild %1 von").arg(kBurstPresses + 1);
    const QMetaObject::Connection watch =
        QObject::connect(ImageForm, &QWidget::windowTitleChanged, [&](const QString& title) {
            if (title.contains(target)) {
                shownAt = Since(clock);
                loop.quit();
            }
        });
    std::thread presser([&] {
        for (int i = 0; i < kBurstPresses; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            lastPress.store(clock.nsecsElapsed());
            QMetaObject::invokeMethod(
                ImageForm, [] { ImageForm->KeyDown(vk::Right, {}); }, Qt::QueuedConnection);
        }
    });
    loop.exec();
    presser.join();
    QCoreApplication::processEvents();  // nothing may move on after the last press
    QObject::disconnect(watch);
    return shownAt - static_cast<double>(lastPress.load()) / 1e6;
}

// A person looking while the event loop runs, so that the program's idle work (its free memory
// going back to the system) happens as it does on a desktop.
void Look(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The next picture, the pause taken by wait before each move.
void MeasureNextAfter(void (*wait)(int ms), int pauseMs, std::vector<double>& samples) {
    QElapsedTimer clock;
    ShowFirst(0);
    for (int k = 1; k < kPictures; ++k) {
        wait(pauseMs);
        clock.start();
        NextPicture();  // returns when the bitmap holds the new picture
        samples.push_back(Since(clock));
        Expect(k);
    }
}

// One measured move each from browse mode, its milliseconds added to samples.
void MeasureNext(int pauseMs, std::vector<double>& samples) {
    MeasureNextAfter(Pause, pauseMs, samples);
}

void MeasureNextAfterIdle(int pauseMs, std::vector<double>& samples) {
    MeasureNextAfter(Look, pauseMs, samples);
}

void MeasureBack(int pauseMs, std::vector<double>& samples) {
    QElapsedTimer clock;
    ShowFirst(0);
    Pause(pauseMs);
    NextPicture();
    Pause(pauseMs);
    NextPicture();
    Pause(pauseMs);
    clock.start();
    PreviousPicture();
    samples.push_back(Since(clock));
    Expect(1);
}

void MeasureDoubleClick(int pauseMs, std::vector<double>& samples) {
    QElapsedTimer clock;
    ImageForm->FileListBox1->SetItemIndex(3);  // the first click
    Pause(pauseMs);
    clock.start();
    ImageForm->FileListBox1DblClick(nullptr);
    samples.push_back(Since(clock));
    Expect(3);
}

void MeasureStart(int pauseMs, std::vector<double>& samples) {
    QElapsedTimer clock;
    ImageForm->FileListBox1->SetItemIndex(-1);
    ShowBrowser();
    Pause(pauseMs);
    clock.start();
    ImageForm->Button1Click(nullptr);
    samples.push_back(Since(clock));
    ImageForm->Timer1->SetEnabled(false);
    Expect(0);
}

void MeasureBurst(int pauseMs, std::vector<double>& samples) {
    samples.push_back(Burst(pauseMs));
}

struct NamedMove {
    const char* name;
    void (*measure)(int pauseMs, std::vector<double>& samples);
};
constexpr NamedMove kMoves[] = {{"next", MeasureNext},   {"next-idle", MeasureNextAfterIdle},
                                {"back", MeasureBack},   {"double-click", MeasureDoubleClick},
                                {"start", MeasureStart}, {"burst", MeasureBurst}};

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
    // The parent pins itself to one core; decoding ahead is about the other one.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        CPU_SET(core, &cores);
    }
    sched_setaffinity(0, sizeof cores, &cores);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    TApplication application;
    FailingPresenter presenter;
    application.SetPresenter(&presenter);
    ChangeDirectory(folder);
    ImageForm = new TImageForm();
    ImageForm->show();
    ImageForm->resize(1920, 1080);
    QCoreApplication::processEvents();

    std::vector<double> ahead, today;
    int moves = 0;
    int takenBefore = 0;
    int final = -1;
    // Round 0 warms up; then each round moves once with and once without.
    for (int round = 0; round <= rounds; ++round) {
        if (round == 1) {
            takenBefore = ImageForm->Pictures->TakenPrepared() + ImageForm->Pictures->TakenKept();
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
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f %ld %d %d %d %.6g %d %d\n", a.median, a.low, a.high,
                t.median, t.low, t.high, HighWaterKb(), taken, moves, final,
                ImageForm->DevicePixelRatio(), ImageForm->DeviceClientWidth(),
                ImageForm->DeviceClientHeight());
    delete ImageForm;
    ImageForm = nullptr;
    return 0;
}

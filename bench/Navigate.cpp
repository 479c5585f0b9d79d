#include "bench/Navigate.h"

#include "bench/Measure.h"

#include "ImageWin/ImageWin.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"

#include <sched.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPictures = 8;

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

NavigateRow RunNavigate(const char* self, const QString& fixture, const QString& folder,
                        int pauseMs, int rounds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self),
                {"--navigate-child", folder, QString::number(pauseMs), QString::number(rounds)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "navigate child failed for %s\n", qPrintable(fixture));
        std::exit(1);
    }
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 9) {
        std::fprintf(stderr, "navigate child gave no figures\n");
        std::exit(1);
    }
    NavigateRow row;
    row.fixture = fixture;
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
    return row;
}

int RunNavigateChild(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const QByteArray folder = argv[2];
    const int pauseMs = std::atoi(argv[3]);
    const int rounds = std::atoi(argv[4]);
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
    // Round 0 warms up; then each round walks the folder once with and once without.
    for (int round = 0; round <= rounds; ++round) {
        if (round == 1) {
            takenBefore = (ImageForm->Ahead->TakenPrepared() + ImageForm->Ahead->TakenKept());
        }
        for (const bool on : {true, false}) {
            ImageForm->Ahead->SetEnabled(on);
            ImageForm->FileListBox1->SetItemIndex(0);
            ImageForm->FileListBox1DblClick(nullptr);
            for (int k = 1; k < kPictures; ++k) {
                if (pauseMs > 0) {
                    QThread::msleep(static_cast<unsigned long>(pauseMs));  // a person looking
                }
                QElapsedTimer clock;
                clock.start();
                NextPicture();  // returns when the bitmap holds the new picture
                const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                if (CurrentIndex != k) {
                    std::fprintf(stderr, "navigate: at %d, expected %d\n", CurrentIndex, k);
                    return 1;
                }
                if (round > 0) {
                    (on ? ahead : today).push_back(ms);
                    moves += on ? 1 : 0;
                }
            }
            ShowBrowser();
        }
    }
    const int taken =
        (ImageForm->Ahead->TakenPrepared() + ImageForm->Ahead->TakenKept()) - takenBefore;
    const Stats a = Summarise(ahead);
    const Stats t = Summarise(today);
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f %ld %d %d\n", a.median, a.low, a.high, t.median,
                t.low, t.high, HighWaterKb(), taken, moves);
    delete ImageForm;
    ImageForm = nullptr;
    return 0;
}

// The benchmark's big-folder rows: the program's start in folders of 10, 10,000 and 100,000
// pictures, as camera imports and phone backups keep them. Each start is a child process of its
// own, timed from just before it is spawned: this program again with the same arguments, on the
// offscreen platform, in the folder, with LUMOSKOP_BIG_FOLDER_CHILD naming it, which makes
// RunBigFolderBench the child's part (the program reaches it before any other work). A row, in
// JSON one object of "folders" (medians of the starts, [low, high] their range):
//   pictures, filesystem, rounds
//   window_ms, window_spread   to the end of the first paint of the window's file list holding
//                              every picture
//   window_ratio, ratio_spread to the window over the 10-picture start's: the median of the
//                              rounds' ratios, and their middle half (each round starts in
//                              every folder in turn, so that a change of the machine's speed
//                              falls on both of a ratio alike)
//   picture_ms, picture_spread from the double-click on the first name (right after that paint)
//                              to its caption "Bild 1 von N"
//   total_ms                   from the spawn to that caption
//   peak_kb                    the child's high-water mark of resident memory (VmHWM) with the
//                              list shown; peak_after_picture_kb the same after the picture
//   bytes_per_name             peak_kb's rise above the 10-picture start's, per picture
// The folders are made once (hard links to a few small JPEGs, with a user's clutter) under
// bench-fixtures next to the program, or under LUMOSKOP_BENCH_FOLDERS when it names a folder.
#include "bench/BigFolder.h"

#include "bench/Cores.h"
#include "bench/Measure.h"

#include "ImageWin/ImageWin.h"
#include "platform/components/Application.h"
#include "platform/components/Dispatch.h"
#include "platform/system/FileSystem.h"
#include "platform/system/RunTime.h"
#include "support/JpegFixtures.h"

#include <fcntl.h>
#include <ftw.h>
#include <linux/magic.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kChildVariable = kBigFolderChildVariable;
constexpr const char* kSpawnedVariable = "LUMOSKOP_BIG_FOLDER_SPAWNED_NS";
constexpr int kSizes[] = {10, 10000, 100000};
constexpr int kRounds = 11;  // measured, after one round that warms the caches
// ext4 allows 65,000 names for one file; a new source file is made before that.
constexpr int kLinksPerSource = 50000;
constexpr int kFigures = 6;

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void Fail(const char* what, const QByteArray& detail = {}) {
    std::fprintf(stderr, "big-folder bench: %s %s\n", what, detail.constData());
    std::exit(1);
}

// ---- the folders ----

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}

QByteArray ProgramFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return QByteArrayLiteral(".");
    }
    const QByteArray exe(path, static_cast<qsizetype>(length));
    return exe.left(exe.lastIndexOf('/'));
}

QByteArray FoldersRoot() {
    const QByteArray chosen = qgetenv("LUMOSKOP_BENCH_FOLDERS");
    return chosen.isEmpty() ? ProgramFolder() + "/bench-fixtures/folders" : chosen;
}

// The name of picture i (from 1) of count: camera names in capitals, every tenth a phone's in
// lower case, and the last three odd ones (blanks, a word outside ASCII, a byte that is not
// UTF-8).
QByteArray PictureName(int i, int count) {
    char name[64];
    if (i == count) {
        return QByteArrayLiteral("bild\xff.jpg");
    }
    if (i == count - 1) {
        return QByteArrayLiteral("\xc3\x84pfel am Baum.jpg");
    }
    if (i == count - 2) {
        return QByteArrayLiteral("Urlaub am Meer (1).jpg");
    }
    std::snprintf(name, sizeof name, i % 10 == 0 ? "img_%05d.jpg" : "IMG_%05d.JPG", i);
    return QByteArray(name);
}

// The folder of count pictures, made when missing or left unfinished.
QByteArray EnsureFolder(int count) {
    const QByteArray root = FoldersRoot();
    QByteArray folder = root + "/pictures-" + QByteArray::number(count);
    const QByteArray done = folder + "/.fertig";
    struct stat info = {};
    if (::stat(done.constData(), &info) == 0) {
        return folder;
    }
    ::nftw(folder.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (::mkdir(root.constData(), 0755) != 0 && errno != EEXIST) {
        QByteArray parent = root.left(root.lastIndexOf('/'));
        ::mkdir(parent.constData(), 0755);
        if (::mkdir(root.constData(), 0755) != 0 && errno != EEXIST) {
            Fail("cannot make", root);
        }
    }
    if (::mkdir(folder.constData(), 0755) != 0 || !AddFolderClutter(folder)) {
        Fail("cannot make", folder);
    }
    const QByteArray picture = SmallJpeg(64, 48, 3);
    QByteArray source;
    for (int i = 1; i <= count; ++i) {
        if ((i - 1) % kLinksPerSource == 0) {
            source = folder + "/.quelle-" + QByteArray::number(i) + ".jpg";
            if (!WriteBytesAt(source, picture)) {
                Fail("cannot write", source);
            }
        }
        const QByteArray name = folder + '/' + PictureName(i, count);
        if (::link(source.constData(), name.constData()) != 0) {
            Fail("cannot link", name);
        }
        // Beside the pictures, the sidecar files a phone's backup brings along.
        if (i % 10 == 1 &&
            !WriteBytesAt(folder + "/IMG_" + QByteArray::number(i) + ".AAE", "<plist/>\n")) {
            Fail("cannot write a sidecar in", folder);
        }
    }
    if (!WriteBytesAt(done, "")) {
        Fail("cannot write", done);
    }
    return folder;
}

QByteArray FileSystemName(const QByteArray& folder) {
    struct statfs info = {};
    if (::statfs(folder.constData(), &info) != 0) {
        return "?";
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:
            return "ext4";
        case TMPFS_MAGIC:
            return "tmpfs";
        case BTRFS_SUPER_MAGIC:
            return "btrfs";
        case XFS_SUPER_MAGIC:
            return "xfs";
        case OVERLAYFS_SUPER_MAGIC:
            return "overlay";
        default:
            return "0x" + QByteArray::number(static_cast<qulonglong>(info.f_type), 16);
    }
}

// ---- the child ----

// The child's application: notes when a paint of the watched widget has ended.
class PaintClock : public QApplication {
  public:
    PaintClock(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint && receiver == watched;
        const bool result = QApplication::notify(receiver, event);
        if (paint) {
            ++paints;
        }
        return result;
    }
    QObject* watched = nullptr;
    int paints = 0;
};

// Any error box would wait for a click: the run stops instead.
class StoppingPresenter : public MessagePresenter {
  public:
    void ShowError(const QString& title, const QString& text) override { Stop(title, text); }
    void ShowMessage(const QString& title, const QString& text) override { Stop(title, text); }

  private:
    [[noreturn]] static void Stop(const QString& title, const QString& text) {
        Fail("box:", (title + QStringLiteral(": ") + text).toUtf8());
    }
};

// Runs the event loop until done holds (checked after every batch of events).
void RunUntil(const std::function<bool()>& done, const char* what) {
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) {
            Fail("timed out waiting for", what);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
}

double MsSince(long long startNs) {
    return static_cast<double>(MonotonicNs() - startNs) / 1e6;
}

int RunChild(const QByteArray& folder, long long spawnedNs) {
    // As the program starts: its memory policy before Qt's threads, in the folder it shows.
    KeepFreedMemoryForReuse();
    RunOnStartCores();
    ChangeDirectory(folder);
    static int argc = 1;
    static char name[] = "lumoskop";
    static char* argv[] = {name, nullptr};
    PaintClock qt(argc, argv);
    StoppingPresenter presenter;
    double windowMs = 0, pictureMs = 0, totalMs = 0;
    long listKb = 0;
    int count = 0;
    {
        TApplication application;
        application.SetPresenter(&presenter);
        application.SetTitle(QStringLiteral("Lumoskop 2.1"));
        application.CreateForm(ImageForm);
        ImageForm->SetTop(0);
        ImageForm->SetLeft(0);
        qt.watched = ImageForm->FileListBox1->viewport();
        ImageForm->ShowAsStored();
        RunUntil([&] { return qt.paints > 0; }, "the file list");
        windowMs = MsSince(spawnedNs);
        listKb = HighWaterKb();
        count = ImageForm->FileListBox1->Count();

        // The click that selects the first name, then the double-click.
        ImageForm->FileListBox1->SetItemIndex(0);
        const long long clickNs = MonotonicNs();
        DispatchEvent(ImageForm->FileListBox1->OnDblClick, ImageForm->FileListBox1);
        const QString caption = QStringLiteral("Bild 1 von %1").arg(count);
        RunUntil([&] { return ImageForm->Caption().endsWith(caption); }, "the first picture");
        pictureMs = MsSince(clickNs);
        totalMs = MsSince(spawnedNs);
    }  // the application object deletes its main form
    std::printf("%.3f %.3f %.3f %ld %ld %d\n", windowMs, pictureMs, totalMs, listKb, HighWaterKb(),
                count);
    return 0;
}

// ---- the parent ----

struct ChildFigures {
    double windowMs, pictureMs, totalMs;
    double listKb, peakKb;
    int count;
};

std::vector<QByteArray> OwnArguments() {
    std::vector<QByteArray> arguments;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    QByteArray text;
    char buffer[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<qsizetype>(got));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    for (const QByteArray& argument : text.split('\0')) {
        if (!argument.isEmpty()) {
            arguments.push_back(argument);
        }
    }
    return arguments;
}

// One start in folder: this program again with the child's variables set.
ChildFigures RunOnce(const QByteArray& folder) {
    std::vector<QByteArray> arguments = OwnArguments();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const QByteArray variable(*entry);
        if (!variable.startsWith("QT_QPA_PLATFORM=") && !variable.startsWith(kChildVariable) &&
            !variable.startsWith(kSpawnedVariable)) {
            variables.push_back(variable);
        }
    }
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back(QByteArray(kChildVariable) + '=' + folder);
    const std::size_t spawnedAt = variables.size();
    variables.emplace_back();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        Fail("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t child = 0;
    // The clock starts as the child is spawned; its time to the window includes loading the
    // program, as a start from the desktop does.
    variables[spawnedAt] = QByteArray(kSpawnedVariable) + '=' + QByteArray::number(MonotonicNs());
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (QByteArray& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        Fail("cannot start the child");
    }
    QByteArray output;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            output.append(buffer, static_cast<qsizetype>(got));
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const QList<QByteArray> f = output.trimmed().split(' ');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || f.size() != kFigures) {
        Fail("the child failed in", folder);
    }
    return {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(),
            f[3].toDouble(), f[4].toDouble(), f[5].toInt()};
}

struct Row {
    int pictures = 0;
    int listed = 0;
    Stats window{}, picture{}, total{}, listKb{}, peakKb{};
    Stats ratio{};  // of the window's times to the 10-picture start's, round by round
};

}  // namespace

int RunBigFolderBench(bool json) {
    const QByteArray childFolder = qgetenv(kChildVariable);
    if (!childFolder.isEmpty()) {
        return RunChild(childFolder, qgetenv(kSpawnedVariable).toLongLong());
    }
    std::vector<QByteArray> folders;
    for (const int size : kSizes) {
        folders.push_back(EnsureFolder(size));
    }
    const std::size_t kinds = folders.size();
    std::vector<std::vector<ChildFigures>> samples(kinds);
    // Round 0 warms the caches; then the folders take turns, so that a change of the machine's
    // speed falls on all of them alike.
    for (int round = 0; round <= kRounds; ++round) {
        for (std::size_t k = 0; k < kinds; ++k) {
            const ChildFigures figures = RunOnce(folders[k]);
            if (figures.count != kSizes[k]) {
                Fail("the list does not hold every picture in", folders[k]);
            }
            if (round > 0) {
                samples[k].push_back(figures);
            }
        }
    }
    std::vector<Row> rows;
    for (std::size_t k = 0; k < kinds; ++k) {
        using Field = double ChildFigures::*;
        auto pick = [&](Field field) {
            std::vector<double> values;
            for (const ChildFigures& figures : samples[k]) {
                values.push_back(figures.*field);
            }
            return Summarise(values);
        };
        Row row;
        row.pictures = kSizes[k];
        row.listed = samples[k].front().count;
        row.window = pick(&ChildFigures::windowMs);
        row.picture = pick(&ChildFigures::pictureMs);
        row.total = pick(&ChildFigures::totalMs);
        row.listKb = pick(&ChildFigures::listKb);
        row.peakKb = pick(&ChildFigures::peakKb);
        std::vector<double> ours, base;
        for (std::size_t round = 0; round < samples[k].size(); ++round) {
            ours.push_back(samples[k][round].windowMs);
            base.push_back(samples[0][round].windowMs);
        }
        row.ratio = RatioOfRounds(ours, base);
        rows.push_back(row);
    }
    const Row& base = rows.front();
    const QByteArray fileSystem = FileSystemName(folders.front());
    auto bytesPerName = [&](const Row& row) {
        return row.pictures == base.pictures
                   ? 0.0
                   : (row.listKb.median - base.listKb.median) * 1024.0 /
                         static_cast<double>(row.pictures - base.pictures);
    };
    if (json) {
        QString out = QStringLiteral("{\"folders\": [");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            out += WithCores(
                QStringLiteral(
                    "%1{\"pictures\": %2, \"filesystem\": \"%3\", \"rounds\": %4, "
                    "\"window_ms\": %5, \"window_spread\": [%6, %7], \"window_ratio\": %8, "
                    "\"ratio_spread\": [%9, %10], \"picture_ms\": %11, "
                    "\"picture_spread\": [%12, %13], \"total_ms\": %14, \"peak_kb\": %15, "
                    "\"peak_after_picture_kb\": %16, \"bytes_per_name\": %17}")
                    .arg(i ? ", " : "")
                    .arg(r.pictures)
                    .arg(QString::fromLatin1(fileSystem))
                    .arg(kRounds)
                    .arg(r.window.median, 0, 'f', 1)
                    .arg(r.window.low, 0, 'f', 1)
                    .arg(r.window.high, 0, 'f', 1)
                    .arg(r.ratio.median, 0, 'f', 2)
                    .arg(r.ratio.low, 0, 'f', 2)
                    .arg(r.ratio.high, 0, 'f', 2)
                    .arg(r.picture.median, 0, 'f', 1)
                    .arg(r.picture.low, 0, 'f', 1)
                    .arg(r.picture.high, 0, 'f', 1)
                    .arg(r.total.median, 0, 'f', 1)
                    .arg(r.listKb.median, 0, 'f', 0)
                    .arg(r.peakKb.median, 0, 'f', 0)
                    .arg(bytesPerName(r), 0, 'f', 1),
                StartCoreCount());
        }
        out += QStringLiteral("]}");
        std::printf("%s\n", qPrintable(out));
        return 0;
    }
    std::printf("start in a big folder (%s, %s; median of %d starts, range)\n",
                FoldersRoot().constData(), fileSystem.constData(), kRounds);
    std::printf("%9s %22s %19s %22s %10s %10s %14s\n", "pictures", "window ms",
                "x 10 (middle half)", "double-click ms", "total ms", "peak KiB", "bytes/picture");
    for (const Row& r : rows) {
        std::printf(
            "%9d %8.1f (%5.1f-%5.1f) %6.2f (%4.2f-%4.2f) %8.1f (%5.1f-%5.1f) %10.1f %10.0f "
            "%14.1f\n",
            r.pictures, r.window.median, r.window.low, r.window.high, r.ratio.median, r.ratio.low,
            r.ratio.high, r.picture.median, r.picture.low, r.picture.high, r.total.median,
            r.listKb.median, bytesPerName(r));
    }
    return 0;
}

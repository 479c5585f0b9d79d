/*
 * Sets up process-wide state for tests and puts it back: the application object with its recorder,
 * the current directory, the user a check runs as. The application object must exist before a real
 * box can be caught, because that works by swapping the presenter on Application. The other
 * helpers write files or read pixels and process figures as plain values to compare.
 */
#include "support/TestSupport.h"

#include "platform/base/Graphics.h"
#include "platform/system/FileSystem.h"
#include "platform/system/RunTime.h"

#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

TestApplication::TestApplication() {
    // As the program's start sets it; Qt's threads, started before, keep heaps of their own.
    KeepFreedMemoryForReuse();
    application = std::make_unique<TApplication>();
    application->SetTitle(QStringLiteral("Lumoskop 2.1"));
    application->SetPresenter(&recorder);
}

TestApplication::~TestApplication() {
    application->SetPresenter(nullptr);
}

namespace {

// A non-zero result ends the walk. FTW_DEPTH hands over a folder after its contents, so it is
// empty by then; FTW_PHYS removes links themselves, not their targets.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path) == 0 ? 0 : -1;
}

}  // namespace

WorkingFolder::WorkingFolder() : previous_(CurrentDirectory()) {
    // Removed by its bytes: QTemporaryDir cannot remove names that are not UTF-8.
    folder_.setAutoRemove(false);
    ChangeDirectory(folder_.path().toLocal8Bit());
}

WorkingFolder::~WorkingFolder() {
    if (::chdir(previous_.constData()) != 0) {
        // the previous directory is gone; the test program ends anyway
    }
    ::nftw(folder_.path().toLocal8Bit().constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool WriteBytesAt(const QByteArray& path, const QByteArray& bytes) {
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                     file) == static_cast<std::size_t>(bytes.size());
    // fclose comes first so that the file is closed even after a short write; it also reports
    // buffered bytes that could not be written.
    return std::fclose(file) == 0 && written;
}

int RunWithoutRoot(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (RunningAsRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(255);
        }
        ::_exit(check());
    }
    int status = 0;
    // 255 is reserved for the failed change of user, and an exit status keeps only eight bits, so
    // check should return 0 to 254; 256 would arrive as 0.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::uint8_t> BitmapBytes(const TBitmap& bitmap) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        out.insert(out.end(), row, row + 3 * static_cast<std::ptrdiff_t>(bitmap.Width()));
    }
    return out;
}

long ProcStatusKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // "VmRSS:   1234 kB" leaves "1234 kB" after the field and the blanks, then 1234.
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

ShownBox CatchNextBox(const std::function<void()>& show) {
    MessagePresenter* recorder = Application->SetPresenter(nullptr);
    ShownBox shown;
    // Queued before show, which blocks while its box is open; the box's own event loop runs this.
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        shown = {true, box->windowTitle(), box->text(), static_cast<int>(box->icon())};
        box->button(QMessageBox::Ok)->click();
    });
    show();
    Application->SetPresenter(recorder);
    return shown;
}

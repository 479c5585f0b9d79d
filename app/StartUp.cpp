#include "app/StartUp.h"

#include "platform/system/RunTime.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The desktop entry's name without ".desktop"; also the icon's name.
constexpr const char* kDesktopId = "de.lumoskop.Lumoskop";

// The German line for a display server that is missing (both empty) or cannot be reached: the
// Wayland one when only waylandDisplay is set, else the X one.
QByteArray NoDisplayMessage(const QByteArray& display, const QByteArray& waylandDisplay) {
    if (display.isEmpty() && !waylandDisplay.isEmpty()) {
        return "lumoskop: der Wayland-Bildschirm „" + waylandDisplay +
               "“ ist nicht erreichbar; die Anzeige braucht eine laufende grafische Sitzung.\n";
    }
    if (display.isEmpty()) {
        return "lumoskop: kein Bildschirm gefunden (weder WAYLAND_DISPLAY noch DISPLAY ist "
               "gesetzt); die Anzeige braucht eine grafische Sitzung.\n";
    }
    return "lumoskop: der Bildschirm „" + display +
           "“ ist nicht erreichbar; die Anzeige braucht eine laufende grafische Sitzung.\n";
}

QByteArray Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? QByteArray(value) : QByteArray();
}

// What the standard error receives while Qt starts, libwayland's own lines among them (they go
// straight to the descriptor, past every message handler): held in a memory file, written out
// once Qt runs, and dropped when the start fails and the program says its one line instead.
class HeldStandardError {
  public:
    HeldStandardError() {
        std::fflush(stderr);
        held_ = ::memfd_create("lumoskop-start", MFD_CLOEXEC);
        saved_ = held_ >= 0 ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
        if (saved_ < 0 || ::dup2(held_, 2) < 0) {
            Close();
        }
    }
    ~HeldStandardError() { Release(true); }
    HeldStandardError(const HeldStandardError&) = delete;
    HeldStandardError& operator=(const HeldStandardError&) = delete;

    // The standard error back where it was; what was held is written to it when replay is set.
    void Release(bool replay) noexcept {
        if (saved_ < 0) {
            return;
        }
        std::fflush(stderr);
        ::dup2(saved_, 2);
        if (replay && ::lseek(held_, 0, SEEK_SET) == 0) {
            // At most what a start could sensibly say; the rest is noise.
            char buffer[16384];
            const ssize_t got = ::read(held_, buffer, sizeof buffer);
            for (ssize_t written = 0; got > 0 && written < got;) {
                const ssize_t now =
                    ::write(2, buffer + written, static_cast<size_t>(got - written));
                if (now <= 0) {
                    break;
                }
                written += now;
            }
        }
        Close();
    }

  private:
    void Close() noexcept {
        if (saved_ >= 0) {
            ::close(saved_);
        }
        if (held_ >= 0) {
            ::close(held_);
        }
        saved_ = -1;
        held_ = -1;
    }

    int held_ = -1;
    int saved_ = -1;
};
HeldStandardError* heldStandardError = nullptr;

[[noreturn]] void EndWith(const QByteArray& line) {
    if (heldStandardError != nullptr) {
        heldStandardError->Release(false);
    }
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// Qt ends the process with abort() when its platform cannot start, after several lines of its
// own. While the application object is made, its messages are held back; a fatal one ends the
// program with one German line instead, naming the display when that was the cause.
struct HeldMessage {
    QtMsgType type;
    QString text;
    QByteArray file, function, category;
    int line;
};
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> heldBack;

void StartUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        for (const HeldMessage& held : heldBack) {
            if (held.text.contains(QLatin1String("could not connect to display")) ||
                held.text.contains(QLatin1String("Failed to create wl_display"))) {
                EndWith(NoDisplayMessage(Environment("DISPLAY"), Environment("WAYLAND_DISPLAY")));
            }
        }
        const QByteArray platform = Environment("QT_QPA_PLATFORM");
        EndWith("lumoskop: die grafische Oberfläche kann nicht starten; kein Qt-Plattformmodul " +
                (platform.isEmpty() ? QByteArray("ließ sich laden")
                                    : "„" + platform + "“ ließ sich laden") +
                ".\n");
    }
    heldBack.append({type, text, context.file, context.function, context.category, context.line});
}

void InstallTranslationsAndFonts(QApplication& qt) {
    // Qt's standard texts (context menus, buttons) in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto* translator = new QTranslator(&qt);
    if (translator->load(QStringLiteral("qtbase_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
    // The form names the Windows typefaces; these metric-compatible ones stand in for them.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                               {QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans")});
}

void SetDesktopIdentity() {
    // The window class stays "Lumoskop" whatever the version; the title is set separately.
    QApplication::setApplicationName(QStringLiteral("Lumoskop"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QIcon icon;
    for (int size : {48, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

}  // namespace

void EndQt(std::unique_ptr<QApplication> qt, int status) {
    static std::atomic<bool> closed{false};
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::thread([status] {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            if (!closed.load()) {
                std::_Exit(status);
            }
        }).detach();
    }
    qt.reset();
    closed.store(true);
}

std::unique_ptr<QApplication> StartQt(char* argv0) {
    // Before Qt starts its threads: a thread's first block decides its heap, and one of its own,
    // taken before the one-heap rule holds, is later lent to the decode ahead, whose freed pages
    // at its top the idle release cannot give back.
    KeepFreedMemoryForReuse();
    const bool explicitPlatform = !Environment("QT_QPA_PLATFORM").isEmpty();
    if (!explicitPlatform && Environment("DISPLAY").isEmpty() &&
        Environment("WAYLAND_DISPLAY").isEmpty()) {
        EndWith(NoDisplayMessage({}, {}));
    }
    static int qtArgc = 1;
    static char* qtArgv[] = {argv0, nullptr};
    previousHandler = qInstallMessageHandler(StartUpMessages);
    std::unique_ptr<QApplication> qt;
    {
        HeldStandardError held;
        heldStandardError = &held;
        qt = std::make_unique<QApplication>(qtArgc, qtArgv);
        heldStandardError = nullptr;
    }
    qInstallMessageHandler(previousHandler);
    // The platform started: what Qt said meanwhile goes out as usual, but for its remark on a
    // session without a runtime folder, where it takes one of its own and all works.
    for (const HeldMessage& held : heldBack) {
        if (held.text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
            continue;
        }
        const QMessageLogContext context(held.file.constData(), held.line,
                                         held.function.constData(), held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    heldBack.clear();
    InstallTranslationsAndFonts(*qt);
    SetDesktopIdentity();
    return qt;
}

QByteArray TakeStartPicture() {
    QByteArray name = qgetenv("LUMOSKOP_OPEN");
    qunsetenv("LUMOSKOP_OPEN");
    return name;
}

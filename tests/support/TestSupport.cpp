#include "support/TestSupport.h"

#include "platform/FileSystem.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

TestApplication::TestApplication() : application(std::make_unique<TApplication>()) {
    application->SetTitle(QStringLiteral("Lumoskop 2.1"));
    application->SetPresenter(&recorder);
}

TestApplication::~TestApplication() {
    application->SetPresenter(nullptr);
}

WorkingFolder::WorkingFolder() : previous_(CurrentDirectory()) {
    ChangeDirectory(folder_.path().toLocal8Bit());
}

WorkingFolder::~WorkingFolder() {
    if (::chdir(previous_.constData()) != 0) {
        // the previous directory is gone; the test program ends anyway
    }
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

int RunWithoutRoot(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (RunningAsRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(255);
        }
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

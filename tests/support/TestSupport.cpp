#include "support/TestSupport.h"

#include "platform/FileSystem.h"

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

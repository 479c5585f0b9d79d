// Shared pieces of the test programs: the message-box recorder, the application object and a
// temporary working directory.
#pragma once

#include "platform/components/Application.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TBitmap;

// Records boxes instead of showing them.
class RecordingPresenter : public MessagePresenter {
  public:
    void ShowError(const QString& title, const QString& text) override {
        titles << title;
        errors << text;
    }
    void ShowMessage(const QString& title, const QString& text) override {
        titles << title;
        messages << text;
    }
    void Clear() {
        titles.clear();
        errors.clear();
        messages.clear();
    }
    QStringList titles;
    QStringList errors;
    QStringList messages;
};

// The application object as the program sets it up, with the recorder installed.
class TestApplication {
  public:
    TestApplication();
    ~TestApplication();
    RecordingPresenter recorder;
    std::unique_ptr<TApplication> application;
};

// A temporary folder that is the current directory while the object lives.
class WorkingFolder {
  public:
    WorkingFolder();
    ~WorkingFolder();
    QString Path() const { return folder_.path(); }
    QByteArray PathBytes() const { return folder_.path().toLocal8Bit(); }
    QString File(const QString& name) const { return folder_.filePath(name); }

  private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// Writes bytes to path (replacing it); true on success.
bool WriteBytes(const QString& path, const QByteArray& bytes);
// The same for a path given as the file system's bytes, so names that are not UTF-8 work too.
bool WriteBytesAt(const QByteArray& path, const QByteArray& bytes);

// True when running as root, for whom permission bits do not hold.
bool RunningAsRoot();

// Runs check in a child process that has given up root (as user nobody), so that permission bits
// hold; returns the child's exit code (check's result), or -1 when root cannot be given up here.
int RunWithoutRoot(const std::function<int()>& check);

// The bitmap's pixels, row after row without the row padding.
std::vector<std::uint8_t> BitmapBytes(const TBitmap& bitmap);

// What a real message box showed.
struct ShownBox {
    bool seen = false;
    QString title;
    QString text;
    int icon = 0;  // QMessageBox::Icon
};
// Runs show with the application's real boxes instead of the recorder and closes the first box
// that opens with its OK button, noting what it showed; the recorder is back afterwards.
ShownBox CatchNextBox(const std::function<void()>& show);

// A figure of this process's /proc/self/status in KiB (field "VmRSS:" or "VmHWM:"), -1 when
// unknown.
long ProcStatusKb(const QByteArray& field);

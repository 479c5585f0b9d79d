#include "platform/components/Application.h"

#include "platform/components/Forms.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QSpacerItem>
#include <memory>

TApplication* Application = nullptr;

namespace {

QWidget* BoxParent() {
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    return parent;
}

void ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, BoxParent());
    // At least as wide as its title in a bold face beside the window manager's icon and three
    // buttons, so that a short text never gets the title cut ("Lum…2.1"). QMessageBox sizes
    // itself from its layout, so the width goes in as a spacer of its grid.
    QFont bold = box.font();
    bold.setBold(true);
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(title) + 8 * bold.pointSize() + 96;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

// Appends one line to the file the environment variable names, when it names one: the view
// from outside that the soak, driving the real window, needs (the boxes' texts).
void AppendToLog(const char* variable, const QByteArray& line) {
    const QByteArray path = qgetenv(variable);
    if (path.isEmpty()) {
        return;
    }
    QFile log(QString::fromLocal8Bit(path));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log.write(line + '\n');
    }
}

}  // namespace

void QtMessagePresenter::ShowError(const QString& title, const QString& text) {
    ShowBox(QMessageBox::Critical, title, text);
}

void QtMessagePresenter::ShowMessage(const QString& title, const QString& text) {
    ShowBox(QMessageBox::NoIcon, title, text);
}

TApplication::TApplication() : presenter_(&realPresenter_) {
    Application = this;
    SetErrorHandler([this](const QString& text) { ShowException(text); });
    idleRelease_.SetObserver(MemoryLogFromEnvironment());
    SetActivityHandler([this] { idleRelease_.NoteActivity(); });
}

TApplication::~TApplication() {
    delete mainForm_;
    if (Application == this) {
        SetActivityHandler(nullptr);
        SetErrorHandler(nullptr);
        Application = nullptr;
    }
}

void TApplication::SetTitle(const QString& title) {
    title_ = title;
    QApplication::setApplicationDisplayName(QString());
}

namespace {

// Runs the handler once, after the first paint of the watched window has been handled.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(std::function<void()> handler) : handler_(std::move(handler)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && handler_) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [handler = std::move(handler_)] { Dispatch(handler); }, Qt::QueuedConnection);
            handler_ = nullptr;
        }
        return false;
    }

  private:
    std::function<void()> handler_;
};

}  // namespace

int TApplication::Run() {
    std::unique_ptr<FirstPaint> atStart;
    if (mainForm_ != nullptr && atStart_) {
        atStart = std::make_unique<FirstPaint>(std::move(atStart_));
        mainForm_->installEventFilter(atStart.get());
    }
    if (mainForm_ != nullptr) {
        mainForm_->ShowAsStored();
    }
    return QApplication::exec();
}

namespace {

struct OpenBox {
    explicit OpenBox(int& count) : count_(count) { ++count_; }
    ~OpenBox() { --count_; }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
    int& count_;
};

void LogMessage(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    AppendToLog("LUMOSKOP_LOG_MESSAGES", line.toUtf8());
}

}  // namespace

void TApplication::ShowException(const QString& text) {
    if (openBoxes_ >= kMaxNestedBoxes) {
        QApplication::beep();
        return;
    }
    const OpenBox open(openBoxes_);
    const QString shown = WithFullStop(text);
    LogMessage(shown);
    presenter_->ShowError(title_, shown);
}

void TApplication::ShowPlainMessage(const QString& text) {
    const OpenBox open(openBoxes_);
    LogMessage(text);
    presenter_->ShowMessage(title_, text);
}

MessagePresenter* TApplication::SetPresenter(MessagePresenter* presenter) {
    MessagePresenter* previous = presenter_;
    presenter_ = presenter != nullptr ? presenter : &realPresenter_;
    return previous;
}

TBusyCursor::TBusyCursor() {
    // The X11 platform sends the cursor change at once, before the long work starts.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    QGuiApplication::restoreOverrideCursor();
}

void ShowMessage(const QString& text) {
    Application->ShowPlainMessage(text);
}

QString WithFullStop(const QString& text) {
    if (text.endsWith(QLatin1Char('.'))) {
        return text;
    }
    return text + QLatin1Char('.');
}

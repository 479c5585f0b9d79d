#include "platform/components/Forms.h"

#include "platform/base/FitRule.h"
#include "platform/components/Controls.h"
#include "platform/components/Dispatch.h"
#include "platform/components/DisplayProfile.h"
#include "platform/components/KeyCodes.h"
#include "platform/components/NativeWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

TForm::TForm() : QWidget(nullptr) {
    // The window can hold the focus itself (when no control has it) but is not a tab stop.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

void TForm::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TForm::SetFont(const QString& family, int pixelHeight, bool bold, const QColor& color) {
    ApplyFont(*this, family, pixelHeight, bold, color);
}

bool TForm::HasOwnFocus() const {
    if (!isActiveWindow() && QApplication::activeWindow() != nullptr) {
        return false;
    }
    QWidget* focus = QApplication::focusWidget();
    return focus == nullptr || focus == this;
}

void TForm::ShowAsStored() {
    if (position_ == TPosition::poScreenCenter && screen() != nullptr) {
        const QRect available = screen()->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(available.center());
        move(frame.topLeft());
    }
    switch (windowState_) {
        case TWindowState::wsMaximized:
            showMaximized();
            break;
        case TWindowState::wsMinimized:
            showMinimized();
            break;
        case TWindowState::wsNormal:
            show();
            break;
    }
}

void TForm::KeyDown(std::uint16_t key, TShiftState shift) {
    DispatchEvent(OnKeyDown, this, key, shift);
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // Keys reach the window's handler only while the window itself has the focus; keys that a
    // focused control leaves unused, and Tab, do not.
    if (!HasOwnFocus() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    event->accept();
    KeyDown(VirtualKeyOf(*event), ShiftStateOf(event->modifiers(), QApplication::mouseButtons()));
}

void TForm::mousePressEvent(QMouseEvent* event) {
    DispatchMouseDown(OnMouseDown, this, event);
}

void TForm::paintEvent(QPaintEvent*) {
    DispatchEvent(OnPaint, this);
}

bool TForm::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            WatchNativeWindow();
            SizeMayHaveChanged();
            break;
        case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        case QEvent::DevicePixelRatioChange:
#endif
            ScreenChanged();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void TForm::resizeEvent(QResizeEvent* event) {
    SizeMayHaveChanged();
    QWidget::resizeEvent(event);
    RealignAlignedChildren(this);
    DispatchEvent(OnResize, this);
}

void TForm::WatchNativeWindow() const {
    QWindow* window = windowHandle();
    if (window == watched_) {
        return;
    }
    watched_ = window;
    ScreenChanged();
    if (window != nullptr) {
        connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            WatchScreen(screen);
            ScreenChanged();
        });
        WatchScreen(window->screen());
    }
}

// A new resolution of the same screen can change the ratio as a move to another one does.
void TForm::WatchScreen(QScreen* screen) const {
    disconnect(screenWatch_);
    if (screen != nullptr) {
        screenWatch_ =
            connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { ScreenChanged(); });
    }
}

void TForm::ScreenChanged() const {
    ratioStale_ = true;
    nativeStale_ = true;
    profileStale_ = true;
}

void TForm::SizeMayHaveChanged() const {
    ratioStale_ = true;
    nativeStale_ = true;
}

// Before the native window exists the ratio is its screen's guess, nothing worth holding.
double TForm::DevicePixelRatio() const {
    WatchNativeWindow();
    if (watched_ == nullptr) {
        return devicePixelRatioF();
    }
    if (ratioStale_) {
        ratio_ = devicePixelRatioF();
        ratioStale_ = false;
    }
    return ratio_;
}

// Read again also when the size in window units moved without an event yet (a hidden window's
// resize) or the X window's geometry changed without one (a pixel that the rounding to window
// units hides).
QSize TForm::HeldNativeSize() const {
    WatchNativeWindow();
    const std::uint64_t changes = NativeGeometryChanges();
    if (nativeStale_ || changes != nativeChanges_ || size() != nativeFor_) {
        nativeChanges_ = changes;
        nativeFor_ = size();
        native_ = NativeWindowSize(*this);
        nativeStale_ = false;
    }
    return native_;
}

// At a ratio other than 1 the window system's own size is the truth where it has one: the
// window units are rounded from it.
int TForm::DeviceClientWidth() const {
    const double ratio = DevicePixelRatio();
    const QSize native = ratio == 1.0 ? QSize() : HeldNativeSize();
    return native.isEmpty() ? DeviceSize(ClientWidth(), ratio) : native.width();
}

int TForm::DeviceClientHeight() const {
    const double ratio = DevicePixelRatio();
    const QSize native = ratio == 1.0 ? QSize() : HeldNativeSize();
    return native.isEmpty() ? DeviceSize(ClientHeight(), ratio) : native.height();
}

QByteArray TForm::DisplayProfile() const {
    WatchNativeWindow();
    const std::uint64_t changes = DisplayProfileChanges();
    if (profileStale_ || changes != profileChanges_ || screen() != profileScreen_) {
        profileChanges_ = changes;
        profileScreen_ = screen();
        profile_ = DisplayColourProfile(*this);
        profileStale_ = false;
    }
    return profile_;
}

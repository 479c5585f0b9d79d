#include "platform/Forms.h"

#include "platform/Controls.h"
#include "platform/Dispatch.h"
#include "platform/FitRule.h"
#include "platform/KeyCodes.h"
#include "platform/NativeWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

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

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RealignAlignedChildren(this);
    DispatchEvent(OnResize, this);
}

// At a ratio other than 1 the window system's own size is the truth where it has one: the
// window units are rounded from it.
int TForm::DeviceClientWidth() const {
    const double ratio = DevicePixelRatio();
    const QSize native = ratio == 1.0 ? QSize() : NativeWindowSize(*this);
    return native.isEmpty() ? DeviceSize(ClientWidth(), ratio) : native.width();
}

int TForm::DeviceClientHeight() const {
    const double ratio = DevicePixelRatio();
    const QSize native = ratio == 1.0 ? QSize() : NativeWindowSize(*this);
    return native.isEmpty() ? DeviceSize(ClientHeight(), ratio) : native.height();
}

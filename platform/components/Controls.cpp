/*
 * Gives Qt widgets the control interface the window code uses and leads their signals, key presses
 * and mouse presses to its handlers through DispatchEvent. Button clicks end in TButton::Click and
 * text changes in TEdit::Changed. The up-down control is tied to an edit: it filters the edit's
 * key events, takes its starting number from the edit's text and writes the new position back
 * through TEdit::SetText, which in turn runs the edit's OnChange. Bottom alignment is recomputed
 * from the parent's current size at each call, so it has to be repeated after a resize.
 */
#include "platform/components/Controls.h"

#include "platform/components/Dispatch.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

void TControl::SetVisible(bool visible) {
    if (!visible) {
        // The focus moves before the widget is hidden, because Qt would otherwise pass it on to
        // the next widget in the tab order. A focused child of the control counts too.
        QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && (focus == &self_ || self_.isAncestorOf(focus))) {
            self_.window()->setFocus(Qt::OtherFocusReason);
        }
    }
    self_.setVisible(visible);
}

void TControl::SetAccessibleName(const QString& name, const QString& description) {
    self_.setAccessibleName(name);
    self_.setAccessibleDescription(description);
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    RealignAlignedChildren(self_.parentWidget());
}

void ApplyFont(QWidget& widget, const QString& family, int pixelHeight, bool bold,
               const QColor& color) {
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    widget.setFont(font);
    // The text colour is the font's, not the desktop theme's: the start panel stays white.
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, color);
    widget.setPalette(p);
}

void DispatchMouseDown(const TMouseEvent& event, TObject* sender, QMouseEvent* press) {
    press->accept();
    const TMouseButton button = MouseButtonOf(press->button());
    const TShiftState shift = ShiftStateOf(press->modifiers(), press->buttons());
    const QPoint at = press->position().toPoint();
    DispatchEvent(event, sender, button, shift, at.x(), at.y());
}

void TControl::SetFont(const QString& family, int pixelHeight, bool bold, const QColor& color) {
    ApplyFont(self_, family, pixelHeight, bold, color);
}

void RealignAlignedChildren(QWidget* parent) {
    if (parent == nullptr) {
        return;
    }
    for (QObject* child : parent->children()) {
        // Plain Qt children have no TControl part, so the cast yields null and they are skipped.
        // In a parent 300 high, a control 40 high gets top 260 and the full width.
        auto* control = dynamic_cast<TControl*>(child);
        if (control != nullptr && control->Align() == TAlign::alBottom) {
            const int height = control->Height();
            control->SetBounds(0, parent->height() - height, parent->width(), height);
        }
    }
}

// The cast selects TControl's QWidget constructor, since a bare *this would match its copy
// constructor equally well. The Qt base must stay first in the class, as TControl's constructor
// already calls into the widget.
TPanel::TPanel(QWidget* parent) : QFrame(parent), TControl(static_cast<QFrame&>(*this)) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void TPanel::SetBevelInner(TBevelCut bevel) {
    switch (bevel) {
        case TBevelCut::bvLowered:
            setFrameStyle(QFrame::Panel | QFrame::Sunken);
            setLineWidth(2);
            break;
        case TBevelCut::bvRaised:
            setFrameStyle(QFrame::Panel | QFrame::Raised);
            break;
        case TBevelCut::bvNone:
            setFrameStyle(QFrame::NoFrame);
            break;
    }
}

void TPanel::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    // Without this a child widget does not fill its area with the palette's window colour.
    setAutoFillBackground(true);
}

TStaticText::TStaticText(QWidget* parent) : QLabel(parent), TControl(static_cast<QLabel&>(*this)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TButton::TButton(QWidget* parent)
    : QPushButton(parent), TControl(static_cast<QPushButton&>(*this)) {
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Goes through Qt's click(), so a disabled button stays inert and the clicked signal leads
        // to Click().
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::Click() {
    DispatchEvent(OnClick, this);
}

TCheckBox::TCheckBox(QWidget* parent)
    : QCheckBox(parent), TControl(static_cast<QCheckBox&>(*this)) {}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), TControl(static_cast<QLineEdit&>(*this)) {
    connect(this, &QLineEdit::textChanged, this, [this] { Changed(); });
}

void TEdit::SetText(const QString& text) {
    if (text == this->text()) {
        // Qt emits textChanged only when the text differs, so the unchanged case is raised by hand
        // and each path notifies once.
        Changed();
    } else {
        setText(text);
    }
}

void TEdit::Changed() {
    DispatchEvent(OnChange, this);
}

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent),
      TControl(static_cast<QWidget&>(*this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        // Clicking the arrows leaves the focus in the edit.
        button->setFocusPolicy(Qt::NoFocus);
    }
    up_->setAccessibleName(QStringLiteral("Wert erhöhen"));
    down_->setAccessibleName(QStringLiteral("Wert verringern"));
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

void TUpDown::SetPosition(int position) {
    // The inner max keeps the bounds ordered, which std::clamp requires: with min 200 and max 100
    // the result is 200.
    position_ = std::clamp(position, min_, std::max(min_, max_));
    if (associate_ != nullptr) {
        associate_->SetText(QString::number(position_));
    }
}

void TUpDown::SetAssociate(TEdit* edit) {
    if (associate_ != nullptr) {
        associate_->removeEventFilter(this);
    }
    associate_ = edit;
    if (associate_ != nullptr) {
        associate_->installEventFilter(this);
        SetPosition(position_);
    }
}

void TUpDown::Step(int direction) {
    // Like the system's up-down control, start from the number the edit shows when it is one.
    if (associate_ != nullptr) {
        bool ok = false;
        const int shown = associate_->Text().trimmed().toInt(&ok);
        // Text that is no number or lies out of range is ignored: at position 40 in 0..100, a
        // typed 250 steps up to 41.
        if (ok && shown >= min_ && shown <= max_) {
            position_ = shown;
        }
    }
    // Computed in 64 bits, so a step near the limits of int cannot overflow before the range
    // check.
    long long next =
        static_cast<long long>(position_) + static_cast<long long>(direction) * increment_;
    if (next > max_) {
        // Wrapping lands on the opposite end and drops the excess: in 0..100, 95 plus 10 gives 0
        // with wrap and 100 without.
        next = wrap_ ? min_ : max_;
    } else if (next < min_) {
        next = wrap_ ? max_ : min_;
    }
    SetPosition(static_cast<int>(next));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    // The arrow keys in the associated edit step the position, as with the system control.
    if (watched == associate_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? +1 : -1);
            // Consumes the key, so the edit itself never handles it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

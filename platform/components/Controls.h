// Thin wrappers of Qt widgets under the names and properties the window code uses. Each class
// derives from one Qt widget and from TControl, which offers position, size, visibility and focus.
#pragma once

#include "platform/base/Classes.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QMouseEvent;
class QToolButton;

// Keeps the bottom-aligned controls of parent along its lower edge; forms call it on resize.
void RealignAlignedChildren(QWidget* parent);

// Gives widget the font and the text colour (controls and forms alike).
void ApplyFont(QWidget& widget, const QString& family, int pixelHeight, bool bold,
               const QColor& color);

// Runs a mouse-down event (forms and picture boxes) for a Qt press, which it accepts.
void DispatchMouseDown(const TMouseEvent& event, TObject* sender, QMouseEvent* press);

class TControl : public TObject {
  public:
    int Left() const { return self_.x(); }
    int Top() const { return self_.y(); }
    int Width() const { return self_.width(); }
    int Height() const { return self_.height(); }
    void SetLeft(int left) { self_.move(left, self_.y()); }
    void SetTop(int top) { self_.move(self_.x(), top); }
    void SetWidth(int width) { self_.resize(width, self_.height()); }
    void SetHeight(int height) { self_.resize(self_.width(), height); }
    void SetBounds(int left, int top, int width, int height) {
        self_.setGeometry(left, top, width, height);
    }

    // Visible means "shown when its parent is shown", as the stored setting reads.
    bool Visible() const { return !self_.isHidden(); }
    // Hiding the control that holds the focus gives the focus to its window.
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    void SetFocus() { self_.setFocus(Qt::OtherFocusReason); }
    // Paints the control and hands it to the screen now, not at the message loop's next pass.
    void Repaint() { self_.repaint(); }

    TAlign Align() const { return align_; }
    // The parent form keeps bottom-aligned controls along its lower edge.
    void SetAlign(TAlign align);

    // Font and text colour; controls without a font of their own take their parent's.
    void SetFont(const QString& family, int pixelHeight, bool bold, const QColor& color);

    // What assistive technology (a screen reader) says of a control without a visible text.
    void SetAccessibleName(const QString& name, const QString& description);

    QWidget& Widget() { return self_; }

  protected:
    // A mouse event on a control belongs to it: one the control leaves unused is not handed on
    // to its parent, so it never reaches the window's mouse handler.
    explicit TControl(QWidget& self) : self_(self) {
        self_.setAttribute(Qt::WA_NoMousePropagation);
    }

  private:
    QWidget& self_;
    TAlign align_ = TAlign::alNone;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public QFrame, public TControl {
    Q_OBJECT
  public:
    explicit TPanel(QWidget* parent);
    void SetBevelInner(TBevelCut bevel);
    void SetColor(const QColor& color);
};

class TStaticText : public QLabel, public TControl {
    Q_OBJECT
  public:
    explicit TStaticText(QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    // The control this text names: it lends the control its accessible name.
    void SetFocusControl(TControl* control) { setBuddy(&control->Widget()); }
};

class TButton : public QPushButton, public TControl {
    Q_OBJECT
  public:
    explicit TButton(QWidget* parent);
    void SetCaption(const QString& caption) { setText(caption); }
    TNotifyEvent OnClick;
    // Runs the click as a user's click would.
    void Click();

  protected:
    // Enter on the focused button clicks it, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
};

class TCheckBox : public QCheckBox, public TControl {
    Q_OBJECT
  public:
    explicit TCheckBox(QWidget* parent);
    void SetCaption(const QString& caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

class TEdit : public QLineEdit, public TControl {
    Q_OBJECT
  public:
    explicit TEdit(QWidget* parent);
    QString Text() const { return text(); }
    // Setting the text runs OnChange, even when the text stays the same (as the system's edit
    // control does); typing runs it for every change.
    void SetText(const QString& text);
    TNotifyEvent OnChange;

  private:
    void Changed();
};

enum class TUDAlignButton { udLeft, udRight };

// Up and down buttons that step a position and write it into the associated edit's text.
class TUpDown : public QWidget, public TControl {
    Q_OBJECT
  public:
    explicit TUpDown(QWidget* parent);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int min) { min_ = min; }
    void SetMax(int max) { max_ = max; }
    void SetIncrement(int increment) { increment_ = increment; }
    void SetWrap(bool wrap) { wrap_ = wrap; }
    // The stored bounds already place the buttons on the side the setting names.
    void SetAlignButton(TUDAlignButton) {}
    // Sets the position (clamped to Min..Max) and writes it into the associate's text.
    void SetPosition(int position);
    // Binds the edit; the current position is written into it at once.
    void SetAssociate(TEdit* edit);

    // One step up (+1) or down (-1) from the position the associate's text shows.
    void Step(int direction);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int increment_ = 1;
    bool wrap_ = false;
    TEdit* associate_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

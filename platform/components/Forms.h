// The form: a top-level window whose key, mouse and paint events reach program code through the
// application's dispatch point.
#pragma once

#include "platform/base/Classes.h"

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QScreen;
class QWindow;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TPosition { poDesigned, poScreenCenter };

class TForm : public QWidget, public TObject {
    Q_OBJECT
  public:
    TForm();

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    // Outer position and size, frame and caption bar included.
    int Left() const { return frameGeometry().x(); }
    int Top() const { return frameGeometry().y(); }
    void SetLeft(int left) { move(left, frameGeometry().y()); }
    void SetTop(int top) { move(frameGeometry().x(), top); }
    int Width() const { return frameGeometry().width(); }
    int Height() const { return frameGeometry().height(); }
    // The area inside the frame.
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    // Screen pixels per window unit on the screen the window is on (2 on a desktop scaled
    // twofold), and the client area in screen pixels: the window system's own size where it
    // tells it (X11), else Round(size x ratio); raises ERangeError. The window holds what it
    // asked the window system and asks again on the next call after a resize, a show, a move
    // to another screen or a change of the screen's resolution or of the X window's geometry.
    double DevicePixelRatio() const;
    int DeviceClientWidth() const;
    int DeviceClientHeight() const;
    // The ICC profile of the display the window is on (DisplayColourProfile); empty where there
    // is none, and the pictures are converted to sRGB. Held by the window and read again on the
    // next call after a move to another screen or a change of the published profile.
    QByteArray DisplayProfile() const;
    void SetClientSize(int width, int height) { resize(width, height); }

    void SetWindowState(TWindowState state) { windowState_ = state; }
    void SetPosition(TPosition position) { position_ = position; }
    void SetColor(const QColor& color);
    // Font and text colour; controls without a font of their own take their parent's.
    void SetFont(const QString& family, int pixelHeight, bool bold, const QColor& color);

    // True when the window itself, not one of its controls, holds the keyboard focus.
    bool HasOwnFocus() const;

    // Shows the window as its WindowState and Position settings say.
    void ShowAsStored();

    TKeyEvent OnKeyDown;
    TMouseEvent OnMouseDown;
    TNotifyEvent OnPaint;
    // Raised after the client area changed its size.
    TNotifyEvent OnResize;

    // Runs the key-down event for a virtual-key code, as a key press on the window would.
    void KeyDown(std::uint16_t key, TShiftState shift);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Follows the native window's moves between screens once it exists; a native window made
    // anew leaves nothing held valid.
    void WatchNativeWindow() const;
    void WatchScreen(QScreen* screen) const;
    void ScreenChanged() const;
    void SizeMayHaveChanged() const;
    // The X window's size (NativeWindowSize) as held.
    QSize HeldNativeSize() const;

    TWindowState windowState_ = TWindowState::wsNormal;
    TPosition position_ = TPosition::poDesigned;

    // What the window holds of its screen; a stale flag is set by events, the next call reads
    // the value again.
    mutable QPointer<QWindow> watched_;
    mutable QMetaObject::Connection screenWatch_;
    mutable bool ratioStale_ = true;
    mutable double ratio_ = 1.0;
    mutable bool nativeStale_ = true;
    mutable QSize nativeFor_;  // the client size in window units the native size was read at
    mutable std::uint64_t nativeChanges_ = 0;
    mutable QSize native_;
    mutable bool profileStale_ = true;
    mutable QPointer<QScreen> profileScreen_;
    mutable std::uint64_t profileChanges_ = 0;
    mutable QByteArray profile_;
};

// The picture box and the message timer.
#pragma once

#include "platform/base/Classes.h"
#include "platform/base/Graphics.h"
#include "platform/components/Controls.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdint>

// Shows its picture at the top-left corner, or stretched (nearest neighbour) into its own size.
// With AutoSize on it takes the picture's size in window units (its pixels divided by its device
// pixel ratio, rounded up). The screen form of the picture is rebuilt only
// when the picture reports a change, never on every paint.
class TImage : public QWidget, public TControl {
    Q_OBJECT
  public:
    explicit TImage(QWidget* parent);

    TPicture& Picture() { return picture_; }
    // The bytes of the screen image the picture was last painted from.
    std::size_t ScreenBytes() const noexcept {
        return static_cast<std::size_t>(screen_.sizeInBytes());
    }
    // While the box is hidden, its screen image goes; the next paint makes it again from the
    // picture.
    void FitStorage() noexcept;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);

    TMouseEvent OnMouseDown;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void PictureChanged();
    void FitToPicture();
    void UpdateCovering();

    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool screenStale_ = true;
    QImage screen_;
};

// Fires OnTimer every Interval milliseconds while enabled, on the user-interface thread (also
// inside the loops of modal boxes). An interval of 0 never fires; setting a different interval
// restarts the period.
class TTimer : public QObject, public TObject {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t interval);
    // Starts the period afresh, as if the timer had just been enabled (nothing when disabled).
    void Restart();

    TNotifyEvent OnTimer;

  private:
    void Elapsed();

    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
    QTimer timer_;
    QElapsedTimer clock_;
};

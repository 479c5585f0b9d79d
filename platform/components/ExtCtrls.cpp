#include "platform/components/ExtCtrls.h"

#include "platform/base/FitRule.h"
#include "platform/components/Dispatch.h"

#include <QPainter>
#include <limits>

TImage::TImage(QWidget* parent) : QWidget(parent), TControl(static_cast<QWidget&>(*this)) {
    picture_.OnChange = [this] { PictureChanged(); };
    UpdateCovering();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitToPicture();
}

void TImage::FitToPicture() {
    const TGraphic* graphic = picture_.Graphic();
    if (autoSize_ && graphic != nullptr && graphic->Width() > 0 && graphic->Height() > 0) {
        const double ratio = graphic->DevicePixelRatio();
        resize(LogicalSize(graphic->Width(), ratio), LogicalSize(graphic->Height(), ratio));
    }
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    UpdateCovering();
    update();
}

void TImage::PictureChanged() {
    screenStale_ = true;
    FitToPicture();
    UpdateCovering();
    update();
}

void TImage::FitStorage() noexcept {
    if (!isVisible()) {
        screen_ = QImage();
        screenStale_ = true;
    }
}

void TImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateCovering();
}

void TImage::UpdateCovering() {
    // Where the picture covers the whole box, what lies beneath it is not painted first: on a
    // 4K screen that saves filling eight million pixels before every picture. Elsewhere the
    // window shows through, as around a small picture.
    const TGraphic* graphic = picture_.Graphic();
    const bool covers = graphic != nullptr && graphic->Width() > 0 && graphic->Height() > 0 &&
                        (stretch_ || (graphic->Width() >= width() * graphic->DevicePixelRatio() &&
                                      graphic->Height() >= height() * graphic->DevicePixelRatio()));
    setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void TImage::paintEvent(QPaintEvent*) {
    TGraphic* graphic = picture_.Graphic();
    if (graphic == nullptr) {
        return;
    }
    if (screenStale_) {
        screenStale_ = false;
        // The last picture's screen image lends its storage to this one when the size is the
        // same; a failure leaves it empty, nothing to paint rather than the picture before.
        Dispatch([&] { graphic->ToScreenImage(screen_); });
    }
    QPainter painter(this);
    if (screen_.isNull()) {
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            painter.fillRect(rect(), palette().window());  // nothing beneath was painted
        }
        return;
    }
    // A picture made for this screen's pixels lands one to one; a stored one (the banner, the
    // logo, a picture shown before the window moved to another screen) is scaled smoothly.
    // Stretched pictures keep the nearest-neighbour look of every stretched draw.
    const bool scaled = screen_.devicePixelRatio() != devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scaled && !stretch_);
    if (stretch_) {
        painter.drawImage(rect(), screen_);
    } else {
        painter.drawImage(0, 0, screen_);
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    DispatchMouseDown(OnMouseDown, this, event);
}

TTimer::TTimer(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Elapsed(); });
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Restart();
    }
}

void TTimer::SetInterval(std::uint32_t interval) {
    if (interval != interval_) {
        interval_ = interval;
        Restart();
    }
}

namespace {

// Qt's longest single wait; longer intervals are covered in several.
constexpr std::uint64_t kLongestWait = std::numeric_limits<int>::max();

int QtWait(std::uint64_t milliseconds) {
    return static_cast<int>(std::min(milliseconds, kLongestWait));
}

}  // namespace

void TTimer::Restart() {
    timer_.stop();
    if (!enabled_ || interval_ == 0) {
        return;  // Qt's zero-interval timer would fire constantly; ours never does
    }
    clock_.start();
    timer_.start(QtWait(interval_));
}

void TTimer::Elapsed() {
    const auto waited = static_cast<std::uint64_t>(clock_.elapsed());
    if (interval_ > kLongestWait && waited < interval_) {
        timer_.start(QtWait(interval_ - waited));
        return;
    }
    // The next period starts now, before the handler runs (it may open a modal box).
    clock_.start();
    timer_.start(QtWait(interval_));
    DispatchEvent(OnTimer, this);
}

/*
 * Keeps pictures as rows of three bytes per pixel (blue, green, red), padded to a multiple of four
 * bytes, and copies them between bitmaps, canvases and Qt images. SetSize fixes the layout, and
 * loading and copying go through it before they write pixels; it reuses storage that is large
 * enough and does not shrink it. TPicture owns one graphic and passes its change notices on to its
 * own listener.
 */
#include "platform/Graphics.h"

#include "platform/Checked.h"
#include "platform/Errors.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// The largest display bitmap accepted: far beyond any screen, well inside memory.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{1} << 31;
constexpr std::size_t kSlack = 4;

std::atomic<long long> freshStorageCount{0};

}  // namespace

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
    graphic.Draw(*this, rect);
}

TBitmap::TBitmap() : canvas_(*this) {}

// Fresh storage is left uninitialised here apart from padding and slack, so every pixel must be
// written before it is read.
TBitmap::TBitmap(Overwritten) : clearsFreshStorage_(false), canvas_(*this) {}

// Each throw comes before a member changes, so a failed call leaves the bitmap as it was. Reused
// storage keeps its old bytes, now cut into rows of the new stride.
void TBitmap::SetSize(int width, int height) {
    if (width == width_ && height == height_) {
        return;
    }
    if (width < 0 || height < 0) {
        throw ERangeError(QStringLiteral("Ungültige Bitmapgröße %1 x %2").arg(width).arg(height));
    }
    const std::int64_t rowBytes = CheckedMul<std::int64_t>(width, 3);
    // Rounds up to a multiple of four: width 5 has 15 pixel bytes and a stride of 16, width 4 has
    // 12 and 12.
    const std::int64_t stride = CheckedAdd<std::int64_t>(rowBytes, 3) & ~std::int64_t{3};
    const std::int64_t bytes = CheckedMul<std::int64_t>(stride, height);
    if (static_cast<std::uint64_t>(bytes) > kMaxBitmapBytes) {
        throw EOutOfMemory(static_cast<std::uint64_t>(bytes));
    }
    const auto needed = static_cast<std::size_t>(bytes);
    if (needed > capacity_) {
        // Fresh storage starts black. The spare bytes let row copies store whole 32-bit words.
        std::unique_ptr<std::uint8_t[]> fresh(
            clearsFreshStorage_ ? new (std::nothrow) std::uint8_t[needed + kSlack]()
                                : new (std::nothrow) std::uint8_t[needed + kSlack]);
        if (!fresh) {
            throw EOutOfMemory(needed);
        }
        storage_ = std::move(fresh);
        capacity_ = needed;
        freshStorageCount.fetch_add(1, std::memory_order_relaxed);
    }
    width_ = width;
    height_ = height;
    stride_ = static_cast<std::ptrdiff_t>(stride);
    if (!clearsFreshStorage_ && storage_) {
        // Clearing a whole picture costs as much as the transform's own copying; the bytes no
        // pixel covers are cleared so that the storage never holds undefined values.
        const auto padding = static_cast<std::size_t>(stride - rowBytes);
        for (int y = 0; y < height && padding > 0; ++y) {
            std::memset(storage_.get() + y * stride_ + rowBytes, 0, padding);
        }
        // In bounds for reused storage too, as capacity_ leaves out the slack bytes.
        std::memset(storage_.get() + needed, 0, kSlack);
    }
    Changed();
}

long long TBitmap::FreshStorageCount() {
    return freshStorageCount.load(std::memory_order_relaxed);
}

std::uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= height_) {
        throw ERangeError(
            QStringLiteral("Zeile %1 liegt außerhalb der Bitmap (Höhe %2)").arg(y).arg(height_));
    }
    return storage_.get() + static_cast<std::ptrdiff_t>(y) * stride_;
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this) {
        Changed();
        return;
    }
    // Reuses this bitmap's storage when it is large enough.
    SetSize(source.width_, source.height_);
    // Equal widths give equal strides, so all rows go over in one block, padding included.
    if (height_ > 0 && width_ > 0) {
        std::memcpy(storage_.get(), source.storage_.get(),
                    static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
    }
    // SetSize announces nothing when the size stays the same, so the new pixels are announced
    // here.
    Changed();
}

// Swaps the storage instead of freeing it, so source ends up with this bitmap's former pixels and
// capacity. The pixel ratio and the rule for clearing fresh storage stay with each object.
void TBitmap::Assign(TBitmap&& source) {
    if (&source == this) {
        Changed();
        return;
    }
    std::swap(width_, source.width_);
    std::swap(height_, source.height_);
    std::swap(stride_, source.stride_);
    std::swap(capacity_, source.capacity_);
    std::swap(storage_, source.storage_);
    Changed();
}

void TBitmap::LoadFromImage(const QImage& image) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    SetSize(bgr.width(), bgr.height());
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
    for (int y = 0; y < height_; ++y) {
        std::memcpy(ScanLine(y), bgr.constScanLine(y), rowBytes);
    }
    Changed();
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    // Nearest-neighbour copy of this bitmap into rect of the canvas's bitmap.
    TBitmap& target = canvas.Bitmap();
    const int dw = rect.Width();
    const int dh = rect.Height();
    if (dw <= 0 || dh <= 0 || width_ <= 0 || height_ <= 0) {
        return;
    }
    for (int dy = 0; dy < dh; ++dy) {
        const int ty = rect.Top + dy;
        // Clipping does not change the scale, as the source index is worked out over the whole
        // rect: with Left -2, dx 2 lands in column 0.
        if (ty < 0 || ty >= target.Height()) {
            continue;
        }
        const int sy = SourceIndex(dy, height_, dh);
        const std::uint8_t* source = ScanLine(sy);
        std::uint8_t* row = target.ScanLine(ty);
        for (int dx = 0; dx < dw; ++dx) {
            const int tx = rect.Left + dx;
            if (tx < 0 || tx >= target.Width()) {
                continue;
            }
            const int sx = SourceIndex(dx, width_, dw);
            std::memcpy(row + 3 * static_cast<std::ptrdiff_t>(tx),
                        source + 3 * static_cast<std::ptrdiff_t>(sx), 3);
        }
    }
    target.Modified();
}

QImage TBitmap::ToScreenImage() const {
    if (width_ <= 0 || height_ <= 0) {
        return {};
    }
    // The view borrows this bitmap's storage; converting it to another format copies, so the
    // result does not depend on the bitmap afterwards.
    const QImage view(storage_.get(), width_, height_, static_cast<qsizetype>(stride_),
                      QImage::Format_BGR888);
    QImage screen = view.convertToFormat(QImage::Format_RGB32);
    screen.setDevicePixelRatio(devicePixelRatio_);
    return screen;
}

// A graphic of another kind is discarded for an empty bitmap, and OnChange is called.
TBitmap& TPicture::Bitmap() {
    auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get());
    if (bitmap == nullptr) {
        auto fresh = std::make_unique<TBitmap>();
        bitmap = fresh.get();
        SetGraphic(std::move(fresh));
    }
    return *bitmap;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    if (graphic_) {
        // OnChange is looked up at each call, so a listener set later is served too. The lambda
        // holds this picture's address, which must stay valid while the graphic can call it.
        graphic_->OnChange = [this] {
            if (OnChange) {
                OnChange();
            }
        };
    }
    if (OnChange) {
        OnChange();
    }
}

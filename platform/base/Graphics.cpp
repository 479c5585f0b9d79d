/*
 * Keeps pictures as rows of blue, green, red bytes padded to whole 32-bit words and carries them
 * between images, canvases and the screen. SetSize is where larger storage is allocated; loading
 * and copying call it first and then write the pixels. ToScreenImage expands the rows to 32-bit
 * pixels with the routine that suits the processor. A picture owns one graphic and passes its
 * change reports on to its own listener. Row pointers hold only until the storage is replaced, so
 * they must be taken after sizing.
 */
#include "platform/base/Graphics.h"

#include "platform/system/Checked.h"
#include "platform/system/Errors.h"
#include "platform/system/RunTime.h"

#include <atomic>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The largest display bitmap accepted: far beyond any screen, well inside memory.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{1} << 31;
// Bytes allocated behind the last row. capacity_ does not count them, so each allocation adds them
// itself.
constexpr std::size_t kSlack = 4;

// Tallies for the whole process; relaxed order is enough because no other data is published
// through them.
std::atomic<long long> freshStorageCount{0};
std::atomic<long long> freshScreenImageCount{0};

// One row of blue, green, red pixels as the screen's 32-bit pixels 0xffRRGGBB.
void ExpandRowPlain(const std::uint8_t* row, std::uint32_t* out, int width) {
    for (int x = 0; x < width; ++x, row += 3) {
        out[x] = 0xff000000u | std::uint32_t{row[2]} << 16 | std::uint32_t{row[1]} << 8 | row[0];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: twelve bytes spread to sixteen, the fourth of each set to 0xff. A step
// loads sixteen bytes, so it runs while two pixels past its four remain in the row.
__attribute__((target("ssse3"))) void ExpandRowSsse3(const std::uint8_t* row, std::uint32_t* out,
                                                     int width) {
    // An index of -1 makes the shuffle write a zero byte, which the OR with opaque then turns into
    // 0xff.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    std::ptrdiff_t x = 0;
    // At width 10 the steps start at 0 and 4 and the plain loop does the last two pixels. At width
    // 5 a sixteen-byte load would pass the row's fifteen bytes, so the plain loop does them all.
    for (; x + 6 <= width; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
    }
    ExpandRowPlain(row + 3 * x, out + x, width - static_cast<int>(x));
}
#else
void ExpandRowSsse3(const std::uint8_t* row, std::uint32_t* out, int width) {
    ExpandRowPlain(row, out, width);
}
#endif

}  // namespace

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
    graphic.Draw(*this, rect);
}

TBitmap::TBitmap() : canvas_(*this) {}

// Storage allocated by such a bitmap has undefined pixels until the caller has written every one
// of them.
TBitmap::TBitmap(Overwritten) : clearsFreshStorage_(false), canvas_(*this) {}

void TBitmap::SetSize(int width, int height) {
    SetSize(width, height, QByteArray());
}

void TBitmap::SetSize(int width, int height, const QByteArray& fileName) {
    // An unchanged size keeps the pixels and reports no change.
    if (width == width_ && height == height_) {
        return;
    }
    if (width < 0 || height < 0) {
        throw ERangeError(QStringLiteral("Ungültige Bitmapgröße %1 x %2").arg(width).arg(height));
    }
    const std::int64_t rowBytes = CheckedMul<std::int64_t>(width, 3);
    // Rounds up to a multiple of four: width 5 has 15 bytes, 15 + 3 = 18, and clearing the low two
    // bits leaves a stride of 16.
    const std::int64_t stride = CheckedAdd<std::int64_t>(rowBytes, 3) & ~std::int64_t{3};
    const std::int64_t bytes = CheckedMul<std::int64_t>(stride, height);
    if (static_cast<std::uint64_t>(bytes) > kMaxBitmapBytes) {
        throw EOutOfMemory(static_cast<std::uint64_t>(bytes), fileName);
    }
    const auto needed = static_cast<std::size_t>(bytes);
    // Storage that is large enough is reused with its old bytes, so after a change of size the
    // former pixels remain, at other positions.
    if (needed > capacity_) {
        // Fresh storage starts black. The spare bytes let row copies store whole 32-bit words.
        std::unique_ptr<std::uint8_t[]> fresh(
            clearsFreshStorage_ ? new (std::nothrow) std::uint8_t[needed + kSlack]()
                                : new (std::nothrow) std::uint8_t[needed + kSlack]);
        if (!fresh) {
            throw EOutOfMemory(needed, fileName);
        }
        // No member changes before this point, so an exception above leaves the bitmap as it was.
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
        // These bytes follow the current rows, not the end of the capacity; FitStorage copies them
        // along with the pixels.
        std::memset(storage_.get() + needed, 0, kSlack);
    }
    Changed();
}

void TBitmap::FitStorage() noexcept {
    const std::size_t needed =
        static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_);
    if (capacity_ <= needed) {
        return;
    }
    if (needed == 0) {
        storage_.reset();
        capacity_ = 0;
        return;
    }
    std::unique_ptr<std::uint8_t[]> fitted(new (std::nothrow) std::uint8_t[needed + kSlack]);
    // Shrinking is optional: when the smaller block cannot be had, the bitmap goes on with the
    // larger one.
    if (!fitted) {
        return;
    }
    // The extra bytes lie inside the old block, since its capacity exceeds needed here.
    std::memcpy(fitted.get(), storage_.get(), needed + kSlack);
    storage_ = std::move(fitted);
    capacity_ = needed;
}

long long TBitmap::FreshStorageCount() {
    return freshStorageCount.load(std::memory_order_relaxed);
}

long long TBitmap::FreshScreenImageCount() {
    return freshScreenImageCount.load(std::memory_order_relaxed);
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
    if (height_ > 0 && width_ > 0) {
        std::memcpy(storage_.get(), source.storage_.get(),
                    static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
    }
    // SetSize reports only a changed size, and does so before the pixels are copied, so the new
    // contents need this report.
    Changed();
}

void TBitmap::Assign(TBitmap&& source) {
    if (&source == this) {
        Changed();
        return;
    }
    // Swapping copies no pixels and hands this bitmap's former size and storage to the source.
    // canvas_ stays out of it because it is bound to its own bitmap.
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
        // Copied row by row because QImage's stride need not equal this bitmap's; the padding is
        // left alone.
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
        // Clipping by skipping lets rect overhang the target, while the source index still counts
        // from the full rect, so the visible part keeps its scale.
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

void TBitmap::ToScreenImage(QImage& screen) const {
    if (width_ <= 0 || height_ <= 0) {
        screen = QImage();
        return;
    }
    // An image that already fits is written over, which spares an allocation for each repaint at
    // the same size.
    if (screen.width() != width_ || screen.height() != height_ ||
        screen.format() != QImage::Format_RGB32) {
        screen = QImage(width_, height_, QImage::Format_RGB32);
        freshScreenImageCount.fetch_add(1, std::memory_order_relaxed);
        // QImage reports a failed allocation by being null, not by throwing.
        if (screen.isNull()) {
            throw EOutOfMemory(CheckedMul<std::uint64_t>(
                CheckedMul<std::uint64_t>(static_cast<std::uint64_t>(width_), 4),
                static_cast<std::uint64_t>(height_)));
        }
    }
    // Qt converts blue-green-red rows through its generic path, several times slower than this
    // (a 4K screen's picture took about 10 ms there).
    static const auto expand = UseSsse3() ? ExpandRowSsse3 : ExpandRowPlain;
    for (int y = 0; y < height_; ++y) {
        expand(storage_.get() + static_cast<std::ptrdiff_t>(y) * stride_,
               reinterpret_cast<std::uint32_t*>(screen.scanLine(y)), width_);
    }
    // Set on every call, since a reused image still carries the ratio of an earlier one.
    screen.setDevicePixelRatio(devicePixelRatio_);
}

TBitmap& TPicture::Bitmap() {
    // The cast gives null both for an empty picture and for a graphic of another kind; either way
    // an empty bitmap takes its place, and the change is reported.
    auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get());
    if (bitmap == nullptr) {
        auto fresh = std::make_unique<TBitmap>();
        bitmap = fresh.get();
        SetGraphic(std::move(fresh));
    }
    return *bitmap;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    // Destroys the former graphic, so references obtained from Bitmap() end here.
    graphic_ = std::move(graphic);
    if (graphic_) {
        // Captures this, so the picture must stay at its address while it owns the graphic.
        // OnChange is looked up at each report, so a listener set later is called too.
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

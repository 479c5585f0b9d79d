// Bitmaps, their canvas and the picture that a picture box shows.
#pragma once

#include "platform/base/Classes.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

inline TRect Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}

// The nearest-neighbour mapping of every stretched draw: target index d of targetCount takes
// source index floor((2 d + 1) sourceCount / (2 targetCount)), the source pixel under the target
// pixel's centre. Needs 0 <= d < targetCount; the result lies in 0 .. sourceCount - 1.
constexpr int SourceIndex(int d, int sourceCount, int targetCount) {
    return static_cast<int>((2 * std::int64_t{d} + 1) * sourceCount /
                            (2 * std::int64_t{targetCount}));
}

class TCanvas;

// Something a canvas can draw stretched, and a picture box can show.
class TGraphic : public TObject {
  public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // How many of its pixels make one unit of the window it is shown in: a picture box shows it
    // Width() / DevicePixelRatio() units wide, one pixel on one screen pixel.
    virtual double DevicePixelRatio() const { return 1.0; }
    // Draws the graphic stretched into rect of the canvas's bitmap.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    // Writes the graphic into screen as a Qt image for painting (32-bit, ready for the screen,
    // with the graphic's device pixel ratio). The image's storage is reused when it already has
    // the size and format and is not shared, so repeated displays of one size allocate nothing.
    // On an error screen is left empty.
    virtual void ToScreenImage(QImage& screen) const = 0;

    // Raised after every change of size or pixels.
    std::function<void()> OnChange;
    // How many changes have been raised so far: whoever holds a graphic can tell whether it was
    // changed since it looked.
    std::uint64_t ChangeCount() const { return changes_; }

  protected:
    void Changed() const {
        ++changes_;
        if (OnChange) {
            OnChange();
        }
    }

  private:
    mutable std::uint64_t changes_ = 0;
};

enum class TPixelFormat { pf24bit };

class TBitmap;

class TCanvas {
  public:
    explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
    // Draws graphic stretched into rect: each target pixel takes one source pixel.
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    TBitmap& Bitmap() { return bitmap_; }

  private:
    TBitmap& bitmap_;
};

// A bitmap of 24 bits per pixel, blue, green, red, rows top to bottom, each row padded to a
// multiple of four bytes. Storage is kept when the size shrinks or stays, so repeated displays of
// the same size allocate nothing.
class TBitmap : public TGraphic {
  public:
    TBitmap();
    // A bitmap whose every pixel its owner writes after each resize (a transform's temporary):
    // its fresh storage is not cleared first, only the row padding and the spare bytes are.
    struct Overwritten {};
    explicit TBitmap(Overwritten);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Resizing keeps the storage when it is large enough (the pixels are then those left there
    // until drawn anew; fresh storage starts black). Raises EOutOfMemory when the size cannot be
    // held. The storage has a few spare bytes past the last row, so whole words may be stored.
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    void SetSize(int width, int height);
    // The same for the picture of the named file, which the EOutOfMemory's text names.
    void SetSize(int width, int height, const QByteArray& fileName);
    // Gives back storage beyond what the present size needs (kept from a larger size for reuse);
    // pixels stay. When the smaller storage cannot be had, the larger one stays.
    void FitStorage() noexcept;
    // The bytes of pixel storage held, the size kept for reuse included.
    std::size_t StorageBytes() const noexcept { return capacity_; }
    // How often any bitmap of the program has taken fresh storage (for the tests of its reuse).
    static long long FreshStorageCount();
    // How often a screen image took fresh storage (for the tests of its reuse).
    static long long FreshScreenImageCount();

    TPixelFormat PixelFormat() const { return TPixelFormat::pf24bit; }
    void SetPixelFormat(TPixelFormat) {}

    // The ratio the bitmap is shown at; a property of this bitmap, not of its pixels, so Assign
    // leaves it alone.
    double DevicePixelRatio() const override { return devicePixelRatio_; }
    void SetDevicePixelRatio(double ratio) { devicePixelRatio_ = ratio; }

    // Row y, 0 at the top; raises ERangeError outside 0..Height-1.
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;
    // Bytes from one row to the next.
    std::ptrdiff_t Stride() const { return stride_; }
    // The first row, or nullptr when the bitmap is empty.
    std::uint8_t* Bits() { return height_ > 0 && width_ > 0 ? storage_.get() : nullptr; }

    // Takes over the other bitmap's size and pixels; assigning a bitmap to itself copies nothing
    // but raises the change notification.
    void Assign(const TBitmap& source);
    // Swaps size, pixels and storage with source, without copying: source then holds what this
    // bitmap held (the display relies on that to keep the picture it leaves). Assigning a
    // temporary empty bitmap frees the storage.
    void Assign(TBitmap&& source);
    // Raises the change notification after pixels were written through ScanLine.
    void Modified() { Changed(); }

    TCanvas& Canvas() { return canvas_; }

    // Replaces the content with the image (converted to 24 bits).
    void LoadFromImage(const QImage& image);

    void Draw(TCanvas& canvas, const TRect& rect) override;
    void ToScreenImage(QImage& screen) const override;

  private:
    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
    std::size_t capacity_ = 0;
    bool clearsFreshStorage_ = true;
    double devicePixelRatio_ = 1.0;
    std::unique_ptr<std::uint8_t[]> storage_;
    TCanvas canvas_;
};

// Holds the graphic a picture box shows. Bitmap() turns it into a bitmap when it holds none.
class TPicture : public TObject {
  public:
    TPicture() = default;
    TBitmap& Bitmap();
    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    std::function<void()> OnChange;

  private:
    std::unique_ptr<TGraphic> graphic_;
};

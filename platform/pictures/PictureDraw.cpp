/*
 * Draws a JPEG picture into a bitmap of the destination's size and computes the memory this takes.
 * DrawFitted derives the rectangle from the picture's size and the client area, then leaves sizing
 * and drawing to DrawPicture.
 */
#include "platform/pictures/PictureDraw.h"

#include "platform/system/Checked.h"

#include <algorithm>

std::uint64_t DrawBytes(const TJPEGImage& jpeg, const TRect& destination) {
    // The bitmap's rows as TBitmap::SetSize lays them out: three bytes a pixel, whole words.
    const std::uint64_t width = static_cast<std::uint64_t>(std::max(destination.Width(), 0));
    const std::uint64_t height = static_cast<std::uint64_t>(std::max(destination.Height(), 0));
    // Adding 3 and clearing the two low bits rounds up to a multiple of four: width 5 gives 15,
    // then 18, then 16.
    const std::uint64_t stride =
        CheckedAdd<std::uint64_t>(CheckedMul<std::uint64_t>(width, 3), 3) & ~std::uint64_t{3};
    return CheckedAdd(CheckedMul(stride, height), jpeg.DecoderBytes());
}

void DrawPicture(TJPEGImage& jpeg, const TRect& destination, TBitmap& bitmap) {
    bitmap.SetSize(destination.Width(), destination.Height());
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.Canvas().StretchDraw(destination, jpeg);
}

void DrawFitted(TJPEGImage& jpeg, int cw, int ch, TBitmap& bitmap) {
    DrawPicture(jpeg, FittedRect(jpeg.Width(), jpeg.Height(), cw, ch), bitmap);
}

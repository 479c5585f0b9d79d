// libFuzzer target: arbitrary bytes through the path a display takes (load from memory, header,
// the display's own fit and drawing steps into a bitmap for a small client area). The viewer's own
// errors are the expected outcome for most inputs; crashes, leaks, hangs and huge allocations are
// findings. Inputs whose restart markers allow bands are drawn once more in bands of one MCU row
// on two threads, which must give the display's pixels and error.
#include "platform/base/FitRule.h"
#include "platform/base/Graphics.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/JpegBands.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/PictureDraw.h"
#include "platform/system/Errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The bitmap's pixel rows, compared without their padding.
bool SamePixels(TBitmap& a, TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3) !=
            0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TBitmap bitmap;  // reused between inputs, as the display bitmap is
    static TBitmap banded;
    QString error;
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromData(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const Exception&) {
        return 0;  // reported in the error box by the viewer
    }
    TRect rect;
    try {
        rect = FittedRect(jpeg.Width(), jpeg.Height(), 320, 240);
        DrawPicture(jpeg, rect, bitmap);
    } catch (const Exception& e) {
        error = e.Message();
    }
    if (!FindBandLayout(data, size) || bitmap.Width() != rect.Width() ||
        bitmap.Height() != rect.Height()) {
        return 0;
    }
    QString bandedError;
    try {
        banded.SetSize(rect.Width(), rect.Height());
        DecodeJpegWith(TBandSettings{2, 0, 1}, data, size, jpeg.Orientation(),
                       jpeg.EmbeddedProfile(), banded, rect, jpeg.DisplayProfile());
    } catch (const Exception& e) {
        bandedError = e.Message();
    }
    if (bandedError != error || !SamePixels(bitmap, banded)) {
        std::abort();  // the bands drew another picture than the single path
    }
    return 0;
}

// libFuzzer target: arbitrary bytes through the path a display takes (load from memory, header,
// fit to a small client area, StretchDraw into the display bitmap). The viewer's own errors are
// the expected outcome for most inputs; crashes, leaks, hangs and huge allocations are findings.
#include "ImageWin/ImageWin.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TBitmap bitmap;  // reused between inputs, as the display bitmap is
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromData(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        const double factor = FitFactor(jpeg.Width(), jpeg.Height(), 320, 240);
        bitmap.SetWidth(ScaledSize(jpeg.Width(), factor));
        bitmap.SetHeight(ScaledSize(jpeg.Height(), factor));
        bitmap.Canvas().StretchDraw(Rect(0, 0, bitmap.Width(), bitmap.Height()), jpeg);
    } catch (const Exception&) {
        // reported in the error box by the viewer
    }
    return 0;
}

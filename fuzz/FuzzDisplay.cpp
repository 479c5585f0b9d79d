// libFuzzer target: arbitrary bytes through the path a display takes (load from memory, header,
// the display's own fit and drawing steps into a bitmap for a small client area). The viewer's own
// errors are the expected outcome for most inputs; crashes, leaks, hangs and huge allocations are
// findings.
#include "platform/Errors.h"
#include "platform/FitRule.h"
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
        DrawFitted(jpeg, 320, 240, bitmap);
    } catch (const Exception&) {
        // reported in the error box by the viewer
    }
    return 0;
}

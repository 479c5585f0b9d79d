// Colour conversion of displayed pixels from a picture's embedded ICC profile to the display's
// profile (sRGB when the display has none), with Little CMS 2. Only the pixels of the display
// bitmap are converted, never a full-size picture.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The pixels a transform reads: blue, green, red (3 bytes); grey in the first of three bytes;
// CMYK (4 bytes, 255 full ink) or inverted CMYK as Adobe's writers store it (255 no ink).
enum class TPixelLayout { Bgr, Grey, Cmyk, InvertedCmyk };

class TColourTransform;

// The transform from the embedded profile to the display profile for pixels of this layout, or
// nullptr when the pixels stay as they are: no embedded profile, one that Little CMS rejects or
// whose colour space is not the pixels', or one that gives every colour back within one level (an
// sRGB picture on an sRGB display). A display profile that Little CMS rejects counts as sRGB.
// Transforms are kept for reuse by profile pair; safe on any thread.
std::shared_ptr<const TColourTransform> ColourTransformFor(
    const std::vector<std::uint8_t>& embedded, TPixelLayout layout,
    const QByteArray& displayProfile);

// Converts rows of width pixels in place, each row stride bytes after the one before (layouts
// Bgr and Grey: 3 bytes a pixel, written as blue, green, red). Touches no C++ object that could
// raise, so the decoder calls it between libjpeg's calls.
void ConvertInPlace(const TColourTransform& transform, std::uint8_t* firstRow,
                    std::ptrdiff_t stride, int width, int rows);
// Converts count pixels of 4 bytes (layouts Cmyk and InvertedCmyk) into blue, green, red.
void ConvertToBgr(const TColourTransform& transform, const std::uint8_t* source,
                  std::uint8_t* target, int count);

// How many transforms ColourTransformFor has made (for the tests of their reuse).
long long ColourTransformsMade();

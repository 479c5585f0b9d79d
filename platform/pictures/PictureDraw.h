// The drawing step of a display: a picture decoded straight into a bitmap of its fitted size (the
// fit rule, FitRule). No control is touched, so the picture store's workers, the benchmark and the
// fuzz target share it.
#pragma once

#include "platform/base/FitRule.h"
#include "platform/base/Graphics.h"
#include "platform/pictures/Jpeg.h"

#include <cstdint>

// The bytes DrawPicture allocates for destination: the bitmap's rows and the decoder's working
// memory (overflow-checked: raises EIntOverflow).
std::uint64_t DrawBytes(const TJPEGImage& jpeg, const TRect& destination);
// Sizes bitmap to destination (at 0,0) and draws the whole picture stretched into it. Raises what
// the bitmap and the decoder raise; the rows drawn before a decoder error stay, the rest is black.
void DrawPicture(TJPEGImage& jpeg, const TRect& destination, TBitmap& bitmap);
// Both in one, for a picture in a cw x ch client area: what a display draws.
void DrawFitted(TJPEGImage& jpeg, int cw, int ch, TBitmap& bitmap);

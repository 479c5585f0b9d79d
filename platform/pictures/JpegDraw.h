// The libjpeg side that a whole decode and the decodes of its bands share: a decode's state, the
// error manager whose error_exit leaves by longjmp, the progress hook that stops an abandoned
// decode, and the line loop that samples decoded rows into the target bitmap. Only for the
// decoder's own units (JpegDecoder, JpegBandDecode).
#pragma once

#include "platform/base/Graphics.h"
#include "platform/pictures/JpegTags.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stop_token>

#include <jpeglib.h>

class TColourTransform;

namespace jpegdraw {

// Why a decode left by longjmp.
enum class DrawOutcome { Drawn, JpegError, TooManyScans, TooFewData, Abandoned };

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    DrawOutcome outcome;  // JpegError unless the progress hook jumped
};

// libjpeg's progress hook: ends a decode of more than kMaxJpegScans scans, or one whose thread's
// stop token (SetThreadStopToken) was asked to stop, by longjmp to the error manager's jump.
struct ScanLimit {
    jpeg_progress_mgr pub;
};

// Installs the manager as info's error manager: error_exit longjmps, warnings are ignored.
void InstallErrorManager(jpeg_decompress_struct& info, ErrorManager& manager);
// Sets limit up as the progress hook; info must have been created.
void InstallScanLimit(jpeg_decompress_struct& info, ScanLimit& limit);

// The calling thread's stop token, as SetThreadStopToken gave it.
std::stop_token ThreadStopToken();

// How decoded rows are turned into blue, green, red.
enum class RowFormat { Bgr, Grey, Cmyk, InvertedCmyk };

// Sets libjpeg's output colour space for the picture's and returns how its rows are sampled.
RowFormat ChooseRowFormat(j_decompress_ptr info);

// True when libjpeg's upsampler works with context rows (fancy upsampling of a component sampled
// at half the vertical rate): then a row's colours depend on the rows above and below it.
bool UsesContextRows(const jpeg_decompress_struct& info);

// A decode's state lives in its job object, owned by the ordinary C++ caller, which also
// destroys the decoder (DecoderGuard): the function that calls setjmp writes no local of its own
// that it reads after the longjmp.
struct DrawJob {
    jpeg_decompress_struct info;
    ErrorManager manager;
    ScanLimit limit;
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t* bits;  // first row of the target bitmap
    std::ptrdiff_t stride;
    int targetWidth;
    int targetHeight;
    TRect rect;
    std::uint64_t memoryLimit;
    TOrientation orientation;  // how the stored rows land in rect
    RowFormat format;
    // The conversion from the embedded profile to the display's, or null; each line is converted
    // as it is written, while it is still in the cache.
    const TColourTransform* transform;
    int errorCode;
    // Lines of rect written (rows, or columns of a transposed picture), in the order drawn: from
    // the top or left, or from the bottom or right when the picture is flipped.
    int linesDrawn;
};

// Frees the decoder of a job on every exit; a job whose decoder was never made is left alone
// (its struct is zeroed, and libjpeg destroys only what it made).
struct DecoderGuard {
    jpeg_decompress_struct& info;
    ~DecoderGuard() { jpeg_destroy_decompress(&info); }
};

// The target lines of a draw (rect's rows, or its columns for a transposed picture).
int LinesOf(const DrawJob& job);
// The stored row (of a picture pictureHeight rows high) that the drawn-th line drawn takes;
// lines are drawn in the order of their source rows, so that the rows only ever go down.
int SourceRowOf(const DrawJob& job, int drawn, int pictureHeight);

// The part of a draw that one decoder makes: the lines drawn firstDrawn to endDrawn - 1, whose
// source rows (of a picture pictureHeight rows high) are the decoder's rows from rowOffset on.
struct LineSpan {
    int firstDrawn;
    int endDrawn;
    int rowOffset;
    int pictureHeight;
};

// Decodes the span's rows one at a time, top to bottom, and writes each into its target lines;
// the decoder must have started. Rows below the last one kept are never decoded. Runs inside a
// setjmp frame of its caller: libjpeg's errors longjmp out of it.
void DrawLines(DrawJob* job, const LineSpan& span);

}  // namespace jpegdraw

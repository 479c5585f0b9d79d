#include "platform/JpegDecoder.h"

#include "platform/Errors.h"

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

// The functions below that run libjpeg keep only trivially destructible locals: libjpeg reports
// errors through error_exit, which leaves by longjmp back to the setjmp of the same function.
// The C++ error is raised only after that function has returned.

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool tooManyScans;
    bool abandoned;
};

thread_local std::stop_token tStopToken;

// Real pictures have a few dozen scans at most; thousands of scans would make one display
// decode the whole coefficient buffer thousands of times.
struct ScanLimit {
    jpeg_progress_mgr pub;
};

// libjpeg calls this for every row read and every row of blocks taken in; it also stops a decode
// ahead that is no longer wanted.
void CheckScanCount(j_common_ptr common) {
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* manager = reinterpret_cast<ErrorManager*>(common->err);
    if (info->input_scan_number > kMaxJpegScans) {
        manager->tooManyScans = true;
        std::longjmp(manager->jump, 1);
    }
    if (tStopToken.stop_requested()) {
        manager->abandoned = true;
        std::longjmp(manager->jump, 1);
    }
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// Warnings (corrupt or truncated data) are ignored: the picture shows as far as it decodes.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void InstallErrorManager(jpeg_decompress_struct& info, ErrorManager& manager) {
    info.err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ErrorExit;
    manager.pub.emit_message = EmitMessage;
    manager.pub.output_message = OutputMessage;
    manager.tooManyScans = false;
    manager.abandoned = false;
}

// A decode's state lives in its job object, owned by the ordinary C++ caller: the function that
// calls setjmp writes no local of its own that it reads after the longjmp.
struct HeaderJob {
    jpeg_decompress_struct info;
    ErrorManager manager;
    const std::uint8_t* data;
    std::size_t size;
    JpegHeader header;
    int errorCode;
};

bool RunHeader(HeaderJob* job) {
    InstallErrorManager(job->info, job->manager);
    if (setjmp(job->manager.jump)) {
        job->errorCode = job->manager.pub.msg_code;
        jpeg_destroy_decompress(&job->info);
        return false;
    }
    jpeg_create_decompress(&job->info);
    jpeg_mem_src(&job->info, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&job->info, TRUE);
    job->header.width = static_cast<int>(job->info.image_width);
    job->header.height = static_cast<int>(job->info.image_height);
    jpeg_destroy_decompress(&job->info);
    return true;
}

// How decoded rows are turned into blue, green, red.
enum class RowFormat { Bgr, Grey, Cmyk, InvertedCmyk };

// What a streamed draw ended with; a JPEG error's code is in the job.
enum class DrawOutcome { Drawn, JpegError, TooManyScans, TooFewData, Abandoned };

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
    int errorCode;
    int rowsDrawn;  // rows of rect written, from its top
};

inline std::uint8_t Product255(unsigned a, unsigned b) {
    return static_cast<std::uint8_t>((a * b + 127u) / 255u);
}

// Writes the kept columns of one decoded row into a target row.
void SampleRow(const JSAMPLE* source, std::uint8_t* target, const std::uint32_t* columnOffsets,
               std::ptrdiff_t count, RowFormat format) {
    switch (format) {
        case RowFormat::Bgr:
            // Whole 32-bit words: each word's fourth byte is overwritten by the next pixel, and
            // the row buffer and the bitmap both have spare bytes at their ends.
            for (std::ptrdiff_t dx = 0; dx + 1 < count; ++dx) {
                std::memcpy(target + 3 * dx, source + columnOffsets[dx], 4);
            }
            if (count > 0) {
                std::memcpy(target + 3 * (count - 1), source + columnOffsets[count - 1], 3);
            }
            break;
        case RowFormat::Grey:
            // One word per pixel as above: the grey value in its three colour bytes.
            for (std::ptrdiff_t dx = 0; dx + 1 < count; ++dx) {
                const std::uint32_t v = source[columnOffsets[dx]] * 0x010101u;
                std::memcpy(target + 3 * dx, &v, 4);
            }
            if (count > 0) {
                const std::uint32_t v = source[columnOffsets[count - 1]] * 0x010101u;
                std::memcpy(target + 3 * (count - 1), &v, 3);
            }
            break;
        case RowFormat::Cmyk:
            for (std::ptrdiff_t dx = 0; dx < count; ++dx) {
                const JSAMPLE* p = source + columnOffsets[dx];
                const unsigned white = 255u - p[3];
                std::uint8_t* q = target + 3 * dx;
                q[0] = Product255(255u - p[2], white);
                q[1] = Product255(255u - p[1], white);
                q[2] = Product255(255u - p[0], white);
            }
            break;
        case RowFormat::InvertedCmyk:
            // Adobe's writers store CMYK inverted: 255 means no ink.
            for (std::ptrdiff_t dx = 0; dx < count; ++dx) {
                const JSAMPLE* p = source + columnOffsets[dx];
                std::uint8_t* q = target + 3 * dx;
                q[0] = Product255(p[2], p[3]);
                q[1] = Product255(p[1], p[3]);
                q[2] = Product255(p[0], p[3]);
            }
            break;
    }
}

// True when libjpeg's upsampler works with context rows (fancy upsampling of a component sampled
// at half the vertical rate). libjpeg-turbo 2.1.5 returns wrong rows after a skip that starts
// inside a row group only in layouts with two-row groups and no context rows; with context rows
// a skip may start on any row.
bool UsesContextRows(const jpeg_decompress_struct& info) {
    if (!info.do_fancy_upsampling) {
        return false;
    }
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const bool halfHeight = component.v_samp_factor * 2 == info.max_v_samp_factor;
        const bool widthOneOrHalf = component.h_samp_factor == info.max_h_samp_factor ||
                                    component.h_samp_factor * 2 == info.max_h_samp_factor;
        if (halfHeight && widthOneOrHalf) {
            return true;
        }
    }
    return false;
}

// The memory libjpeg keeps for the coefficients of a multi-scan picture: every component's
// blocks, rounded up to whole sampling units, 64 coefficients of 2 bytes each.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const std::uint64_t h = static_cast<std::uint64_t>(std::max(1, component.h_samp_factor));
        const std::uint64_t v = static_cast<std::uint64_t>(std::max(1, component.v_samp_factor));
        const std::uint64_t across = (component.width_in_blocks + h - 1) / h * h;
        const std::uint64_t down = (component.height_in_blocks + v - 1) / v * v;
        bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// Far too few data for the picture's size: the decoder would still walk every block (and, for
// multi-scan pictures, clear the whole coefficient buffer), which takes seconds for a picture of a
// gigapixel declared in a few hundred bytes. Beyond the memory bound libjpeg itself refuses the
// picture (a JPEG error) later, so such pictures are left to it.
bool TooFewData(j_decompress_ptr info, std::size_t size, std::uint64_t memoryLimit) {
    const auto dataBytes = static_cast<std::uint64_t>(size);
    const std::uint64_t coefficients = jpeg_has_multiple_scans(info) ? CoefficientBytes(*info) : 0;
    const std::uint64_t pixels = static_cast<std::uint64_t>(info->image_width) *
                                 static_cast<std::uint64_t>(info->image_height);
    const bool overMemoryBound = coefficients > memoryLimit;
    const bool tooFewForCoefficients = coefficients > kMaxCoefficientsPerDataByte * dataBytes;
    const bool tooFewForPixels =
        pixels > kPixelsAlwaysDecoded && pixels > kMaxPixelsPerDataByte * dataBytes;
    return !overMemoryBound && (tooFewForCoefficients || tooFewForPixels);
}

// Sets libjpeg's output colour space for the picture's and returns how its rows are sampled.
RowFormat ChooseRowFormat(j_decompress_ptr info) {
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE:
            info->out_color_space = JCS_GRAYSCALE;
            return RowFormat::Grey;
        case JCS_CMYK:
        case JCS_YCCK:
            info->out_color_space = JCS_CMYK;
            return (info->saw_Adobe_marker || info->jpeg_color_space == JCS_YCCK)
                       ? RowFormat::InvertedCmyk
                       : RowFormat::Cmyk;
        default:
            info->out_color_space = JCS_EXT_BGR;
            return RowFormat::Bgr;
    }
}

// The byte offset in a decoded row of the source pixel of each of the dw target columns, in the
// decoder's image pool (freed with it).
std::uint32_t* ColumnTable(j_decompress_ptr info, int dw) {
    auto* offsets = static_cast<std::uint32_t*>(
        (*info->mem->alloc_large)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                  static_cast<std::size_t>(dw) * sizeof(std::uint32_t)));
    const int width = static_cast<int>(info->output_width);
    const auto components = static_cast<std::uint32_t>(info->output_components);
    for (int dx = 0; dx < dw; ++dx) {
        offsets[dx] = static_cast<std::uint32_t>(SourceIndex(dx, width, dw)) * components;
    }
    return offsets;
}

// Decodes the kept rows one at a time, top to bottom, and samples each into its target rows;
// the rows below the last kept one are never decoded.
void DrawRows(DrawJob* job, RowFormat format, const std::uint32_t* columnOffsets) {
    j_decompress_ptr info = &job->info;
    const int width = static_cast<int>(info->output_width);
    const int height = static_cast<int>(info->output_height);
    const int dw = job->rect.Width();
    const int dh = job->rect.Height();
    // Target columns inside the bitmap, as indices into the rectangle.
    const int firstColumn = std::clamp(-job->rect.Left, 0, dw);
    const int lastColumn = std::clamp(job->targetWidth - job->rect.Left, firstColumn, dw);
    JSAMPARRAY row =
        (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                   static_cast<JDIMENSION>(width * info->output_components + 4), 1);

    const auto groupHeight =
        static_cast<JDIMENSION>(UsesContextRows(*info) ? 1 : std::max(1, info->max_v_samp_factor));
    std::uint8_t* const bits = job->bits;
    const std::ptrdiff_t stride = job->stride;
    const int count = lastColumn - firstColumn;
    const std::size_t rowSpan = static_cast<std::size_t>(count) * 3;
    const std::uint32_t* offsets = columnOffsets + firstColumn;
    long previousSourceRow = -1;
    std::uint8_t* previousTarget = nullptr;

    for (int dy = 0; dy < dh; ++dy) {
        const auto sourceRow = static_cast<JDIMENSION>(SourceIndex(dy, height, dh));
        const int ty = job->rect.Top + dy;
        std::uint8_t* target =
            (ty >= 0 && ty < job->targetHeight && count > 0)
                ? bits + ty * stride + 3 * static_cast<std::ptrdiff_t>(job->rect.Left + firstColumn)
                : nullptr;
        if (static_cast<long>(sourceRow) == previousSourceRow) {
            // An enlarged picture repeats the row just drawn.
            if (target != nullptr && previousTarget != nullptr) {
                std::memcpy(target, previousTarget, rowSpan);
            } else if (target != nullptr) {
                SampleRow(row[0], target, offsets, count, format);
            }
            previousTarget = target != nullptr ? target : previousTarget;
            job->rowsDrawn = dy + 1;
            continue;
        }
        while (info->output_scanline < sourceRow) {
            // Skips start on a row-group boundary only, where the layout needs it (see
            // UsesContextRows).
            if (info->output_scanline % groupHeight == 0) {
                jpeg_skip_scanlines(info, sourceRow - info->output_scanline);
            } else {
                jpeg_read_scanlines(info, row, 1);
            }
        }
        jpeg_read_scanlines(info, row, 1);
        previousSourceRow = static_cast<long>(sourceRow);
        if (target != nullptr) {
            SampleRow(row[0], target, offsets, count, format);
            previousTarget = target;
        }
        job->rowsDrawn = dy + 1;
    }
}

// After a failed decode the rows of rect not drawn are made black, so that the bitmap never shows
// what its storage held before (another picture's pixels, in another row layout).
void ClearRowsNotDrawn(TBitmap& target, const TRect& rect, int rowsDrawn) {
    const int left = std::max(rect.Left, 0);
    const int right = std::min(rect.Right, target.Width());
    if (right <= left) {
        return;
    }
    for (int y = std::max(rect.Top + rowsDrawn, 0); y < std::min(rect.Bottom, target.Height());
         ++y) {
        std::memset(target.ScanLine(y) + 3 * static_cast<std::ptrdiff_t>(left), 0,
                    3 * static_cast<std::size_t>(right - left));
    }
}

// The libjpeg frame: sets up the decoder, refuses pictures with far too few data, then draws.
// Every libjpeg error longjmps back here.
DrawOutcome RunDraw(DrawJob* job) {
    InstallErrorManager(job->info, job->manager);
    job->limit.pub.progress_monitor = CheckScanCount;
    if (setjmp(job->manager.jump)) {
        job->errorCode = job->manager.pub.msg_code;
        const bool tooManyScans = job->manager.tooManyScans;
        const bool abandoned = job->manager.abandoned;
        jpeg_destroy_decompress(&job->info);
        if (abandoned) {
            return DrawOutcome::Abandoned;
        }
        return tooManyScans ? DrawOutcome::TooManyScans : DrawOutcome::JpegError;
    }
    j_decompress_ptr info = &job->info;
    jpeg_create_decompress(info);
    info->progress = &job->limit.pub;
    // Virtual arrays (the coefficient buffer of progressive and multi-scan pictures) beyond this
    // bound would need backing store, which this build refuses with a JPEG error.
    info->mem->max_memory_to_use = static_cast<long>(job->memoryLimit);
    jpeg_mem_src(info, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(info, TRUE);
    if (TooFewData(info, job->size, job->memoryLimit)) {
        jpeg_destroy_decompress(info);
        return DrawOutcome::TooFewData;
    }
    const RowFormat format = ChooseRowFormat(info);
    jpeg_start_decompress(info);
    const int dw = job->rect.Width();
    if (dw > 0 && job->rect.Height() > 0 && info->output_width > 0 && info->output_height > 0) {
        DrawRows(job, format, ColumnTable(info, dw));
    }
    jpeg_destroy_decompress(info);
    return DrawOutcome::Drawn;
}

}  // namespace

JpegHeader ReadJpegHeader(const std::uint8_t* data, std::size_t size) {
    HeaderJob job{};
    job.data = data;
    job.size = size;
    if (!RunHeader(&job)) {
        throw EJPEG(job.errorCode);
    }
    return job.header;
}

void DecodeJpegStretched(const std::uint8_t* data, std::size_t size, TBitmap& target,
                         const TRect& rect) {
    DrawJob job{};
    job.data = data;
    job.size = size;
    job.bits = target.Bits();
    job.stride = target.Stride();
    job.targetWidth = target.Width();
    job.targetHeight = target.Height();
    job.rect = rect;
    job.memoryLimit = DecoderMemoryLimit();
    const DrawOutcome outcome = RunDraw(&job);
    if (outcome != DrawOutcome::Drawn && outcome != DrawOutcome::Abandoned) {
        ClearRowsNotDrawn(target, rect, job.rowsDrawn);
    }
    target.Modified();
    switch (outcome) {
        case DrawOutcome::Drawn:
            return;
        case DrawOutcome::TooFewData:
            throw EInvalidGraphic(
                QStringLiteral("Die Bilddaten sind für die angegebene Bildgröße viel zu kurz "
                               "(beschädigte Datei)"));
        case DrawOutcome::TooManyScans:
            throw EInvalidGraphic(
                QStringLiteral("Das Bild hat zu viele Scans (mehr als %1)").arg(kMaxJpegScans));
        case DrawOutcome::JpegError:
            throw EJPEG(job.errorCode);
        case DrawOutcome::Abandoned:
            throw DecodeAbandoned();
    }
}

void SetThreadStopToken(std::stop_token token) {
    tStopToken = std::move(token);
}

std::uint64_t DecoderMemoryLimit() {
    constexpr std::uint64_t kLimit = std::uint64_t{512} << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        const std::uint64_t half =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
        return std::min(kLimit, half);
    }
    return kLimit;
}

#include "platform/JpegDecoder.h"

#include "platform/ColourManagement.h"
#include "platform/Errors.h"
#include "platform/JpegTags.h"

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

// The functions below that run libjpeg keep only trivially destructible locals: libjpeg reports
// errors through error_exit, which leaves by longjmp back to the setjmp of the same function.
// The C++ error is raised only after that function has returned.

namespace {

// Why a decode left by longjmp.
enum class DrawOutcome { Drawn, JpegError, TooManyScans, TooFewData, Abandoned };

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    DrawOutcome outcome;  // JpegError unless the progress hook jumped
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
        manager->outcome = DrawOutcome::TooManyScans;
        std::longjmp(manager->jump, 1);
    }
    if (tStopToken.stop_requested()) {
        manager->outcome = DrawOutcome::Abandoned;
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
    manager.outcome = DrawOutcome::JpegError;
}

// A decode's state lives in its job object, owned by the ordinary C++ caller, which also
// destroys the decoder (DecoderGuard): the function that calls setjmp writes no local of its own
// that it reads after the longjmp.
struct HeaderJob {
    jpeg_decompress_struct info;
    ErrorManager manager;
    const std::uint8_t* data;
    std::size_t size;
    JpegHeader header;
    int errorCode;
};

// Frees the decoder of a job on every exit; a job whose decoder was never made is left alone
// (its struct is zeroed, and libjpeg destroys only what it made).
struct DecoderGuard {
    jpeg_decompress_struct& info;
    ~DecoderGuard() { jpeg_destroy_decompress(&info); }
};

bool RunHeader(HeaderJob* job) {
    InstallErrorManager(job->info, job->manager);
    if (setjmp(job->manager.jump)) {
        job->errorCode = job->manager.pub.msg_code;
        return false;
    }
    jpeg_create_decompress(&job->info);
    jpeg_mem_src(&job->info, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&job->info, TRUE);
    job->header.width = static_cast<int>(job->info.image_width);
    job->header.height = static_cast<int>(job->info.image_height);
    return true;
}

// How decoded rows are turned into blue, green, red.
enum class RowFormat { Bgr, Grey, Cmyk, InvertedCmyk };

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

// Where one target line goes: count pixels from pixel, step bytes apart (3 along a row, the
// bitmap's stride down a column), with two line buffers of the decoder's pool for the pixels on
// their way there.
struct LineTarget {
    std::uint8_t* pixel;
    std::ptrdiff_t step;
    std::ptrdiff_t count;
};

// Writes the kept pixels of one decoded row into a target line: straight into a row, or through
// a line buffer into a column; with a profile through the colour transform (CMYK on its way from
// the decoded row, other pixels in place once sampled).
void WriteLine(const DrawJob* job, const JSAMPLE* source, const std::uint32_t* offsets,
               const LineTarget& line, std::uint8_t* bgrLine, std::uint8_t* cmykLine) {
    std::uint8_t* rowTarget = line.step == 3 ? line.pixel : bgrLine;
    const bool cmyk = job->format == RowFormat::Cmyk || job->format == RowFormat::InvertedCmyk;
    if (job->transform != nullptr && cmyk) {
        for (std::ptrdiff_t i = 0; i < line.count; ++i) {
            std::memcpy(cmykLine + 4 * i, source + offsets[i], 4);
        }
        ConvertToBgr(*job->transform, cmykLine, rowTarget, static_cast<int>(line.count));
    } else {
        SampleRow(source, rowTarget, offsets, line.count, job->format);
        if (job->transform != nullptr) {
            ConvertInPlace(*job->transform, rowTarget, 0, static_cast<int>(line.count), 1);
        }
    }
    if (rowTarget == bgrLine) {
        for (std::ptrdiff_t i = 0; i < line.count; ++i) {
            std::memcpy(line.pixel + i * line.step, bgrLine + 3 * i, 3);
        }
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

// The byte offset in a decoded row of the source pixel of each of the count target pixels along
// a line (a row, or a column of a transposed picture), in the decoder's image pool (freed with
// it); mirrored, the line takes the row from its end.
std::uint32_t* LineTable(j_decompress_ptr info, int count, bool mirrored) {
    auto* offsets = static_cast<std::uint32_t*>(
        (*info->mem->alloc_large)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                  static_cast<std::size_t>(count) * sizeof(std::uint32_t)));
    const int width = static_cast<int>(info->output_width);
    const auto components = static_cast<std::uint32_t>(info->output_components);
    for (int i = 0; i < count; ++i) {
        const int column = SourceIndex(i, width, count);
        offsets[i] =
            static_cast<std::uint32_t>(mirrored ? width - 1 - column : column) * components;
    }
    return offsets;
}

// The target lines of a draw: rows, or the columns of a transposed picture, each fed by one
// decoded row.
struct LinePlan {
    int lines;       // target lines in rect
    int along;       // target pixels along each line
    int lineOrigin;  // bitmap coordinate of line 0 (a row or column index)
    int lineLimit;   // lines at this coordinate and beyond lie outside the bitmap
    int firstAlong;  // the pixels along a line that lie inside the bitmap, as indices
    int lastAlong;
    int alongOrigin;           // bitmap coordinate of a line's first pixel
    std::ptrdiff_t lineStep;   // bytes from one line to the next in the bitmap
    std::ptrdiff_t alongStep;  // bytes from one pixel of a line to the next
};

LinePlan PlanLines(const DrawJob& job) {
    const bool transposed = job.orientation.transposed;
    LinePlan plan{};
    plan.lines = transposed ? job.rect.Width() : job.rect.Height();
    plan.along = transposed ? job.rect.Height() : job.rect.Width();
    plan.lineOrigin = transposed ? job.rect.Left : job.rect.Top;
    plan.lineLimit = transposed ? job.targetWidth : job.targetHeight;
    plan.alongOrigin = transposed ? job.rect.Top : job.rect.Left;
    const int alongLimit = transposed ? job.targetHeight : job.targetWidth;
    plan.firstAlong = std::clamp(-plan.alongOrigin, 0, plan.along);
    plan.lastAlong = std::clamp(alongLimit - plan.alongOrigin, plan.firstAlong, plan.along);
    plan.lineStep = transposed ? 3 : job.stride;
    plan.alongStep = transposed ? job.stride : 3;
    return plan;
}

// Decodes the kept rows one at a time, top to bottom, and writes each into its target lines:
// rows in their order, or from the bottom up for a flipped picture, or columns for a transposed
// one. The rows below the last kept one are never decoded.
void DrawLines(DrawJob* job) {
    j_decompress_ptr info = &job->info;
    const int width = static_cast<int>(info->output_width);
    const int height = static_cast<int>(info->output_height);
    const LinePlan plan = PlanLines(*job);
    const bool flipped = job->orientation.flipped;
    const std::uint32_t* offsets =
        LineTable(info, plan.along, job->orientation.mirrored) + plan.firstAlong;
    const int count = plan.lastAlong - plan.firstAlong;
    auto* pool = reinterpret_cast<j_common_ptr>(info);
    JSAMPARRAY row = (*info->mem->alloc_sarray)(
        pool, JPOOL_IMAGE, static_cast<JDIMENSION>(width * info->output_components + 4), 1);
    // Buffers for a line on its way into a column or through the colour transform.
    const auto lineBytes = static_cast<std::size_t>(count) * 4 + 4;
    auto* bgrLine =
        static_cast<std::uint8_t*>((*info->mem->alloc_large)(pool, JPOOL_IMAGE, lineBytes));
    auto* cmykLine =
        static_cast<std::uint8_t*>((*info->mem->alloc_large)(pool, JPOOL_IMAGE, lineBytes));

    const auto groupHeight =
        static_cast<JDIMENSION>(UsesContextRows(*info) ? 1 : std::max(1, info->max_v_samp_factor));
    // libjpeg-turbo 2.1.5 can loop for ever in a skip in layouts sampled four times vertically
    // (found by fuzzing); no camera writes them, and their rows are read instead.
    const bool skips = info->max_v_samp_factor <= 2;
    // A whole row copied from the row before, where the lines are rows.
    const bool copiesRows = !job->orientation.transposed;
    const std::size_t rowSpan = static_cast<std::size_t>(count) * 3;
    long previousSourceRow = -1;
    std::uint8_t* previousTarget = nullptr;

    for (int drawn = 0; drawn < plan.lines; ++drawn) {
        const int line = flipped ? plan.lines - 1 - drawn : drawn;
        const int upright = SourceIndex(line, height, plan.lines);
        const auto sourceRow = static_cast<JDIMENSION>(flipped ? height - 1 - upright : upright);
        const int at = plan.lineOrigin + line;
        std::uint8_t* target = (at >= 0 && at < plan.lineLimit && count > 0)
                                   ? job->bits + at * plan.lineStep +
                                         plan.alongStep * static_cast<std::ptrdiff_t>(
                                                              plan.alongOrigin + plan.firstAlong)
                                   : nullptr;
        const LineTarget lineTarget{target, plan.alongStep, count};
        if (static_cast<long>(sourceRow) == previousSourceRow) {
            // An enlarged picture repeats the line just drawn.
            if (target != nullptr && previousTarget != nullptr && copiesRows) {
                std::memcpy(target, previousTarget, rowSpan);
            } else if (target != nullptr) {
                WriteLine(job, row[0], offsets, lineTarget, bgrLine, cmykLine);
            }
            previousTarget = target != nullptr ? target : previousTarget;
            job->linesDrawn = drawn + 1;
            continue;
        }
        while (info->output_scanline < sourceRow) {
            // Skips start on a row-group boundary only, where the layout needs it (see
            // UsesContextRows).
            if (skips && info->output_scanline % groupHeight == 0) {
                jpeg_skip_scanlines(info, sourceRow - info->output_scanline);
            } else {
                jpeg_read_scanlines(info, row, 1);
            }
        }
        jpeg_read_scanlines(info, row, 1);
        previousSourceRow = static_cast<long>(sourceRow);
        if (target != nullptr) {
            WriteLine(job, row[0], offsets, lineTarget, bgrLine, cmykLine);
            previousTarget = target;
        }
        job->linesDrawn = drawn + 1;
    }
}

// The part of rect a draw has not reached after linesDrawn lines.
TRect PartNotDrawn(const TRect& rect, const TOrientation& orientation, int linesDrawn) {
    TRect rest = rect;
    if (orientation.transposed && orientation.flipped) {
        rest.Right -= linesDrawn;
    } else if (orientation.transposed) {
        rest.Left += linesDrawn;
    } else if (orientation.flipped) {
        rest.Bottom -= linesDrawn;
    } else {
        rest.Top += linesDrawn;
    }
    return rest;
}

// rect within the bitmap.
TRect InsideBitmap(const TBitmap& target, const TRect& rect) {
    return Rect(std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, target.Width()),
                std::min(rect.Bottom, target.Height()));
}

// After a failed decode the part of rect not drawn is made black, so that the bitmap never shows
// what its storage held before (another picture's pixels, in another row layout).
void ClearNotDrawn(TBitmap& target, const TRect& rest) {
    const TRect clear = InsideBitmap(target, rest);
    if (clear.Width() <= 0) {
        return;
    }
    for (int y = clear.Top; y < clear.Bottom; ++y) {
        std::memset(target.ScanLine(y) + 3 * static_cast<std::ptrdiff_t>(clear.Left), 0,
                    3 * static_cast<std::size_t>(clear.Width()));
    }
}

// The first libjpeg frame: sets up the decoder, reads the header and chooses the row format;
// refuses pictures with far too few data. Every libjpeg error longjmps back here.
DrawOutcome RunStart(DrawJob* job) {
    InstallErrorManager(job->info, job->manager);
    job->limit.pub.progress_monitor = CheckScanCount;
    if (setjmp(job->manager.jump)) {
        job->errorCode = job->manager.pub.msg_code;
        return job->manager.outcome;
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
        return DrawOutcome::TooFewData;
    }
    job->format = ChooseRowFormat(info);
    return DrawOutcome::Drawn;
}

// The second libjpeg frame: decodes and draws.
DrawOutcome RunDecode(DrawJob* job) {
    if (setjmp(job->manager.jump)) {
        job->errorCode = job->manager.pub.msg_code;
        return job->manager.outcome;
    }
    j_decompress_ptr info = &job->info;
    jpeg_start_decompress(info);
    if (job->rect.Width() > 0 && job->rect.Height() > 0 && info->output_width > 0 &&
        info->output_height > 0) {
        DrawLines(job);
    }
    return DrawOutcome::Drawn;
}

TPixelLayout LayoutOf(RowFormat format) {
    switch (format) {
        case RowFormat::Grey:
            return TPixelLayout::Grey;
        case RowFormat::Cmyk:
            return TPixelLayout::Cmyk;
        case RowFormat::InvertedCmyk:
            return TPixelLayout::InvertedCmyk;
        case RowFormat::Bgr:
            break;
    }
    return TPixelLayout::Bgr;
}

}  // namespace

JpegHeader ReadJpegHeader(const std::uint8_t* data, std::size_t size) {
    HeaderJob job{};
    const DecoderGuard guard{job.info};
    job.data = data;
    job.size = size;
    if (!RunHeader(&job)) {
        throw EJPEG(job.errorCode);
    }
    return job.header;
}

void DecodeJpegStretched(const std::uint8_t* data, std::size_t size, TBitmap& target,
                         const TRect& rect, const QByteArray& displayProfile) {
    DecodeJpegStretched(data, size, OrientationOf(ExifOrientation(data, size)),
                        EmbeddedIccProfile(data, size), target, rect, displayProfile);
}

void DecodeJpegStretched(const std::uint8_t* data, std::size_t size,
                         const TOrientation& orientation,
                         const std::vector<std::uint8_t>& embeddedProfile, TBitmap& target,
                         const TRect& rect, const QByteArray& displayProfile) {
    DrawJob job{};
    const DecoderGuard guard{job.info};
    job.data = data;
    job.size = size;
    job.bits = target.Bits();
    job.stride = target.Stride();
    job.targetWidth = target.Width();
    job.targetHeight = target.Height();
    job.rect = rect;
    job.memoryLimit = DecoderMemoryLimit();
    job.orientation = orientation;
    DrawOutcome outcome = RunStart(&job);
    std::shared_ptr<const TColourTransform> transform;
    if (outcome == DrawOutcome::Drawn) {
        transform = ColourTransformFor(embeddedProfile, LayoutOf(job.format), displayProfile);
        job.transform = transform.get();
        outcome = RunDecode(&job);
    }
    if (outcome != DrawOutcome::Drawn && outcome != DrawOutcome::Abandoned) {
        ClearNotDrawn(target, PartNotDrawn(rect, job.orientation, job.linesDrawn));
    }
    target.Modified();
    switch (outcome) {
        case DrawOutcome::Drawn:
            return;
        case DrawOutcome::Abandoned:
            throw DecodeAbandoned();
        case DrawOutcome::TooFewData:
            throw EInvalidGraphic(
                QStringLiteral("Die Bilddaten sind für die angegebene Bildgröße viel zu kurz "
                               "(beschädigte Datei)"));
        case DrawOutcome::TooManyScans:
            throw EInvalidGraphic(
                QStringLiteral("Das Bild hat zu viele Scans (mehr als %1)").arg(kMaxJpegScans));
        case DrawOutcome::JpegError:
            throw EJPEG(job.errorCode);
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

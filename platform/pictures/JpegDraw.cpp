#include "platform/pictures/JpegDraw.h"

#include "platform/pictures/ColourManagement.h"
#include "platform/pictures/JpegDecoder.h"

#include <algorithm>
#include <cstring>

// The functions below run inside the setjmp frames of their callers: they keep only trivially
// destructible locals, as libjpeg's errors leave them by longjmp.

namespace jpegdraw {

namespace {

thread_local std::stop_token tStopToken;

// libjpeg calls this for every row read and every row of blocks taken in. Real pictures have a
// few dozen scans at most; thousands of scans would make one display decode the whole coefficient
// buffer thousands of times. It also stops a decode that is no longer wanted.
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

}  // namespace

void InstallErrorManager(jpeg_decompress_struct& info, ErrorManager& manager) {
    info.err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ErrorExit;
    manager.pub.emit_message = EmitMessage;
    manager.pub.output_message = OutputMessage;
    manager.outcome = DrawOutcome::JpegError;
}

void InstallScanLimit(jpeg_decompress_struct& info, ScanLimit& limit) {
    limit.pub.progress_monitor = CheckScanCount;
    info.progress = &limit.pub;
}

std::stop_token ThreadStopToken() {
    return tStopToken;
}

namespace {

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

}  // namespace

// libjpeg-turbo 2.1.5 returns wrong rows after a skip that starts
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

namespace {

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

}  // namespace

int LinesOf(const DrawJob& job) {
    return job.orientation.transposed ? job.rect.Width() : job.rect.Height();
}

int SourceRowOf(const DrawJob& job, int drawn, int pictureHeight) {
    const int lines = LinesOf(job);
    const bool flipped = job.orientation.flipped;
    const int line = flipped ? lines - 1 - drawn : drawn;
    const int upright = SourceIndex(line, pictureHeight, lines);
    return flipped ? pictureHeight - 1 - upright : upright;
}

// Lines go in their order, or from the bottom up for a flipped picture, or into columns for a
// transposed one. A band's decoder holds the picture's rows from span.rowOffset on.
void DrawLines(DrawJob* job, const LineSpan& span) {
    j_decompress_ptr info = &job->info;
    const int width = static_cast<int>(info->output_width);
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

    for (int drawn = span.firstDrawn; drawn < span.endDrawn; ++drawn) {
        const int line = flipped ? plan.lines - 1 - drawn : drawn;
        const auto sourceRow =
            static_cast<JDIMENSION>(SourceRowOf(*job, drawn, span.pictureHeight) - span.rowOffset);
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

}  // namespace jpegdraw

void SetThreadStopToken(std::stop_token token) {
    jpegdraw::tStopToken = std::move(token);
}

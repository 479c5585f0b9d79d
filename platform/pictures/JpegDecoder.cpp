#include "platform/pictures/JpegDecoder.h"

#include "platform/pictures/ColourManagement.h"
#include "platform/pictures/JpegBandDecode.h"
#include "platform/pictures/JpegDraw.h"
#include "platform/pictures/JpegTags.h"
#include "platform/system/Errors.h"
#include "platform/system/MemoryBudget.h"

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

using jpegdraw::BandOutcome;
using jpegdraw::ChooseRowFormat;
using jpegdraw::DecoderGuard;
using jpegdraw::DrawInBands;
using jpegdraw::DrawJob;
using jpegdraw::DrawLines;
using jpegdraw::DrawOutcome;
using jpegdraw::ErrorManager;
using jpegdraw::InstallErrorManager;
using jpegdraw::InstallScanLimit;
using jpegdraw::LinesOf;
using jpegdraw::RowFormat;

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

// What libjpeg allocates to decode the picture: a few MCU rows of blocks and samples of each
// component, and for a multi-scan picture all its coefficients besides.
std::uint64_t WorkingBytes(j_decompress_ptr info) {
    constexpr std::uint64_t kRowsHeld = 4;
    std::uint64_t bytes = jpeg_has_multiple_scans(info) ? CoefficientBytes(*info) : 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        const std::uint64_t v = static_cast<std::uint64_t>(std::max(1, component.v_samp_factor));
        bytes += kRowsHeld * component.width_in_blocks * v * DCTSIZE2 * (sizeof(JCOEF) + 1);
    }
    return bytes;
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
    job->header.workingBytes = WorkingBytes(&job->info);
    return true;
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
    if (setjmp(job->manager.jump)) {
        job->errorCode = job->manager.pub.msg_code;
        return job->manager.outcome;
    }
    j_decompress_ptr info = &job->info;
    jpeg_create_decompress(info);
    InstallScanLimit(*info, job->limit);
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
        DrawLines(job, {0, LinesOf(*job), 0, static_cast<int>(info->output_height)});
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
    DecodeJpegWith(DefaultBandSettings(), data, size, orientation, embeddedProfile, target, rect,
                   displayProfile);
}

TDecodePath DecodeJpegWith(const TBandSettings& settings, const std::uint8_t* data,
                           std::size_t size, const TOrientation& orientation,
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
        // The bands take the picture when it suits them; otherwise, and when one of them failed,
        // the whole decode draws every line, as if there had been no bands.
        const BandOutcome banded = DrawInBands(job, settings);
        if (banded == BandOutcome::Drawn) {
            target.Modified();
            return TDecodePath::Bands;
        }
        if (banded == BandOutcome::Abandoned) {
            target.Modified();
            throw DecodeAbandoned();
        }
        outcome = RunDecode(&job);
    }
    if (outcome != DrawOutcome::Drawn && outcome != DrawOutcome::Abandoned) {
        ClearNotDrawn(target, PartNotDrawn(rect, job.orientation, job.linesDrawn));
    }
    target.Modified();
    switch (outcome) {
        case DrawOutcome::Drawn:
            return TDecodePath::Single;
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
    return TDecodePath::Single;
}

std::uint64_t DecoderMemoryLimitFor(const std::optional<std::uint64_t>& usable) {
    if (usable) {
        // At least a byte: libjpeg takes 0 for no bound at all.
        return std::clamp<std::uint64_t>(*usable, 1, kDecoderMemoryCeiling);
    }
    // Nothing told what may be used: half the machine's memory, as a guess that never fails a
    // picture of a few megapixels.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        const std::uint64_t half =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
        return std::min(kDecoderMemoryCeiling, half);
    }
    return kDecoderMemoryCeiling;
}

std::uint64_t DecoderMemoryLimit() {
    // The cached figure only: a decode may run on the window's thread (the form's pictures),
    // which reads no file; the loads refresh it before they decode.
    return DecoderMemoryLimitFor(CachedUsableMemory());
}

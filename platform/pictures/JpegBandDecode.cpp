#include "platform/pictures/JpegBandDecode.h"

#include "platform/pictures/JpegBands.h"
#include "platform/system/RunTime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <vector>

// Helper threads are POSIX threads rather than std::thread: starting one reports a failure as a
// value (the decode then has fewer helpers), and nothing they run raises, so no C++ error can
// leave a helper or pass through libjpeg's frames.

namespace jpegdraw {

namespace {

// Bands per thread: a few more bands than threads even out threads that get less of a core, while
// each band's context rows (decoded twice) stay a small part of it.
constexpr int kBandsPerThread = 2;
// Chosen bands hold at least this many MCU rows.
constexpr int kMinimumBandRows = 8;

// Helper threads of all decodes in the process now.
std::atomic<int> gHelpersInUse{0};

// Up to wanted helpers, while fewer than limit are in use; the number taken.
int TakeHelpers(int wanted, int limit) {
    int inUse = gHelpersInUse.load(std::memory_order_relaxed);
    for (;;) {
        const int take = std::min(wanted, limit - inUse);
        if (take <= 0) {
            return 0;
        }
        if (gHelpersInUse.compare_exchange_weak(inUse, inUse + take, std::memory_order_relaxed)) {
            return take;
        }
    }
}

void ReturnHelpers(int count) {
    gHelpersInUse.fetch_sub(count, std::memory_order_relaxed);
}

// Helpers taken, given back on every way out.
struct HelperLease {
    int count;
    ~HelperLease() { ReturnHelpers(count); }
};

// What libjpeg read of the header must allow bands before the bytes are looked at.
bool Suits(const DrawJob& job, const TBandSettings& settings) {
    const jpeg_decompress_struct& info = job.info;
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.image_width) *
                                 static_cast<std::uint64_t>(info.image_height);
    // One scan of every component: libjpeg's own test for a picture without multiple scans.
    const bool oneScan = !info.progressive_mode && info.comps_in_scan == info.num_components;
    return settings.threads >= 2 && pixels > 0 && pixels >= settings.minimumPixels && oneScan &&
           !info.arith_code && info.restart_interval > 0 && info.data_precision == 8 &&
           (info.num_components == 1 || info.num_components == 3) && info.max_v_samp_factor <= 2 &&
           info.max_h_samp_factor <= 2 && job.rect.Width() > 0 && job.rect.Height() > 0;
}

// The state the threads of one banded decode share; set up before they start.
struct BandRun {
    const DrawJob* whole = nullptr;
    const TBandLayout* layout = nullptr;
    std::vector<TBand> bands;
    std::vector<LineSpan> spans;           // each band's lines
    std::vector<std::size_t> streamBytes;  // each band's stream
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::stop_source stop;  // the caller's stop, or a failed band's
};

// One band's decode; its decoder reads the band's stream.
struct BandJob {
    DrawJob draw;
    const std::uint8_t* stream;
    std::size_t streamBytes;
    JDIMENSION width;
    JDIMENSION height;
};

// The band's libjpeg frame: header, start, the band's lines. Every libjpeg error longjmps back.
DrawOutcome RunBand(BandJob* job, const LineSpan* span) {
    DrawJob* draw = &job->draw;
    InstallErrorManager(draw->info, draw->manager);
    if (setjmp(draw->manager.jump)) {
        return draw->manager.outcome;
    }
    j_decompress_ptr info = &draw->info;
    jpeg_create_decompress(info);
    InstallScanLimit(*info, draw->limit);
    info->mem->max_memory_to_use = static_cast<long>(draw->memoryLimit);
    jpeg_mem_src(info, job->stream, static_cast<unsigned long>(job->streamBytes));
    jpeg_read_header(info, TRUE);
    if (ChooseRowFormat(info) != draw->format) {
        return DrawOutcome::JpegError;
    }
    jpeg_start_decompress(info);
    if (info->output_width != job->width || info->output_height != job->height) {
        return DrawOutcome::JpegError;
    }
    DrawLines(draw, *span);
    return DrawOutcome::Drawn;
}

struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

DrawOutcome DecodeBand(const BandRun& run, std::size_t index) noexcept {
    const LineSpan& span = run.spans[index];
    if (span.firstDrawn >= span.endDrawn) {
        return DrawOutcome::Drawn;  // no line of the target takes a row of this band
    }
    const TBand& band = run.bands[index];
    const std::unique_ptr<std::uint8_t, FreeBytes> stream(
        static_cast<std::uint8_t*>(std::malloc(run.streamBytes[index])));
    if (stream == nullptr) {
        return DrawOutcome::JpegError;
    }
    WriteBandStream(run.whole->data, *run.layout, band, stream.get());
    BandJob job{};
    const DecoderGuard guard{job.draw.info};
    const DrawJob& whole = *run.whole;
    job.draw.bits = whole.bits;
    job.draw.stride = whole.stride;
    job.draw.targetWidth = whole.targetWidth;
    job.draw.targetHeight = whole.targetHeight;
    job.draw.rect = whole.rect;
    job.draw.memoryLimit = whole.memoryLimit;
    job.draw.orientation = whole.orientation;
    job.draw.format = whole.format;
    job.draw.transform = whole.transform;
    job.stream = stream.get();
    job.streamBytes = run.streamBytes[index];
    job.width = whole.info.image_width;
    job.height = static_cast<JDIMENSION>(band.streamHeight);
    return RunBand(&job, &span);
}

// Takes bands, top to bottom, until none is left or the run stops.
void DecodeBands(BandRun& run) noexcept {
    for (;;) {
        if (run.stop.stop_requested()) {
            return;
        }
        const auto index = static_cast<std::size_t>(run.next.fetch_add(1));
        if (index >= run.bands.size()) {
            return;
        }
        const DrawOutcome outcome = DecodeBand(run, index);
        if (outcome != DrawOutcome::Drawn) {
            if (outcome != DrawOutcome::Abandoned) {
                run.failed.store(true);
            }
            run.stop.request_stop();
        }
    }
}

void* HelperEntry(void* argument) {
    // Named for what it does, not after the load worker that started it.
    (void)pthread_setname_np(pthread_self(), "lumo-band");
    auto* run = static_cast<BandRun*>(argument);
    SetThreadStopToken(run->stop.get_token());
    DecodeBands(*run);
    SetThreadStopToken({});
    return nullptr;
}

// The first line drawn whose source row is row or below (lines go down the rows as drawn).
int FirstLineFrom(const DrawJob& job, int row) {
    const int height = static_cast<int>(job.info.image_height);
    int low = 0;
    int high = LinesOf(job);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (SourceRowOf(job, middle, height) < row) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The bands to ask for with threads threads: kBandsPerThread each, of kMinimumBandRows at least.
int BandsFor(const TBandLayout& layout, int threads) {
    return std::min(threads * kBandsPerThread, layout.mcuRows / kMinimumBandRows);
}

}  // namespace

BandOutcome DrawInBands(DrawJob& job, const TBandSettings& settings) {
    if (!Suits(job, settings)) {
        return BandOutcome::NotBanded;
    }
    const std::optional<TBandLayout> layout = FindBandLayout(job.data, job.size);
    if (!layout || layout->width != static_cast<int>(job.info.image_width) ||
        layout->height != static_cast<int>(job.info.image_height)) {
        return BandOutcome::NotBanded;
    }
    // Enough units for two bands at least, then as many helpers as bands can use.
    const int wanted =
        settings.rowsPerBand > 0
            ? static_cast<int>(SplitIntoBands(*layout, 1, settings.rowsPerBand).size())
            : std::min(static_cast<int>(layout->unitStarts.size()),
                       BandsFor(*layout, settings.threads));
    if (wanted < 2) {
        return BandOutcome::NotBanded;
    }
    HelperLease lease{TakeHelpers(std::min(settings.threads, wanted) - 1,
                                  std::max(UsableCores(), settings.threads) - 1)};
    const int helpers = lease.count;
    if (helpers == 0) {
        return BandOutcome::NotBanded;
    }
    BandRun run;
    run.whole = &job;
    run.layout = &*layout;
    run.bands = SplitIntoBands(*layout, BandsFor(*layout, helpers + 1), settings.rowsPerBand);
    for (const TBand& band : run.bands) {
        const int firstRow = band.firstRow * layout->mcuHeight;
        const int endRow = std::min(band.endRow * layout->mcuHeight, layout->height);
        run.spans.push_back({FirstLineFrom(job, firstRow), FirstLineFrom(job, endRow),
                             band.streamFirstRow * layout->mcuHeight, layout->height});
        run.streamBytes.push_back(BandStreamBytes(*layout, band));
    }
    std::vector<pthread_t> threads(static_cast<std::size_t>(helpers));
    const std::stop_token caller = ThreadStopToken();
    {
        const std::stop_callback forward(caller, [&run] { run.stop.request_stop(); });
        std::size_t started = 0;
        for (pthread_t& thread : threads) {
            if (pthread_create(&thread, nullptr, HelperEntry, &run) == 0) {
                ++started;
            } else {
                break;
            }
        }
        ReturnHelpers(helpers - static_cast<int>(started));  // those that did not start
        lease.count = static_cast<int>(started);
        // Nothing from here to the last join raises.
        SetThreadStopToken(run.stop.get_token());
        DecodeBands(run);
        SetThreadStopToken(caller);
        for (std::size_t i = 0; i < started; ++i) {
            pthread_join(threads[i], nullptr);
        }
    }
    if (caller.stop_requested()) {
        return BandOutcome::Abandoned;
    }
    return run.failed.load() ? BandOutcome::NotBanded : BandOutcome::Drawn;
}

}  // namespace jpegdraw

TBandSettings DefaultBandSettings() {
    static const bool off = std::getenv("LUMOSKOP_NO_BANDS") != nullptr;
    const int cores = UsableCores();
    TBandSettings settings;
    settings.threads = off || cores < kBandMinimumCores ? 1 : cores;
    settings.minimumPixels = kBandMinimumPixels;
    return settings;
}

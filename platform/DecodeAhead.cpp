#include "platform/DecodeAhead.h"

#include "platform/FitRule.h"
#include "platform/JpegDecoder.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <stop_token>
#include <thread>

struct TDecodeAhead::Job {
    // What is prepared, as the user-interface thread asked for it; the worker only reads these.
    QByteArray path;
    int clientWidth = 0;
    int clientHeight = 0;
    // Written by the worker and read after it was joined, but for the two hints.
    std::unique_ptr<TPreparedPicture> picture;
    bool succeeded = false;
    std::atomic<std::int64_t> pixels{-1};  // the header's size once read
    std::atomic<bool> finished{false};
    // Last, so that it is stopped and joined before the members above go.
    std::jthread worker;
};

QByteArray FullPath(const QByteArray& name) {
    return name.startsWith('/') ? name : JoinPath(CurrentDirectory(), name);
}

namespace {

bool IsFor(const QByteArray& path, int clientWidth, int clientHeight, const QByteArray& wanted,
           int wantedWidth, int wantedHeight) {
    return path == wanted && clientWidth == wantedWidth && clientHeight == wantedHeight;
}

bool StillTheFile(const TPreparedPicture& picture) {
    const std::optional<FileIdentity> now = IdentityOf(picture.path);
    return now && *now == picture.identity;
}

// The worker's whole work. Its errors are kept from the display on purpose: a preparation that
// fails leaves nothing, and the display reads the file again and raises the error itself.
template <class Job>
void RunJob(Job& job, std::stop_token stop) {
    // A batch thread: the user-interface thread, when it wakes, always takes the core from it,
    // and it never takes a core from the user-interface thread; yet it keeps its fair share, so
    // that a display waiting for it is not held up by other programs (a lowered nice value could
    // not be raised again for that wait without privileges).
    sched_param parameters{};
    (void)::sched_setscheduler(0, SCHED_BATCH, &parameters);

    SetThreadStopToken(stop);
    try {
        TPreparedPicture& picture = *job.picture;
        picture.jpeg.LoadFromFile(job.path, &picture.identity);
        job.pixels.store(std::int64_t{picture.jpeg.Width()} * picture.jpeg.Height(),
                         std::memory_order_relaxed);
        if (!stop.stop_requested()) {
            DrawFitted(picture.jpeg, job.clientWidth, job.clientHeight, picture.bitmap);
            job.succeeded = true;
        }
    } catch (...) {
        job.succeeded = false;
    }
    SetThreadStopToken({});
    job.finished.store(true, std::memory_order_relaxed);
}

}  // namespace

TDecodeAhead::TDecodeAhead() : enabled_(std::getenv("LUMOSKOP_NO_DECODE_AHEAD") == nullptr) {}

TDecodeAhead::~TDecodeAhead() {
    Discard();
}

void TDecodeAhead::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled_) {
        Discard();
    }
}

void TDecodeAhead::Prepare(const QByteArray& name, int clientWidth, int clientHeight) {
    if (!enabled_) {
        return;
    }
    const QByteArray path = FullPath(name);
    if (job_ &&
        IsFor(job_->path, job_->clientWidth, job_->clientHeight, path, clientWidth, clientHeight)) {
        return;
    }
    Abandon();
    if (kept_ && IsFor(kept_->path, kept_->clientWidth, kept_->clientHeight, path, clientWidth,
                       clientHeight)) {
        return;
    }
    job_ = std::make_unique<Job>();
    job_->path = path;
    job_->clientWidth = clientWidth;
    job_->clientHeight = clientHeight;
    job_->picture = Blank();
    job_->picture->path = path;
    job_->picture->clientWidth = clientWidth;
    job_->picture->clientHeight = clientHeight;
    Job* job = job_.get();
    job_->worker = std::jthread([job](std::stop_token stop) { RunJob(*job, std::move(stop)); });
}

std::unique_ptr<TPreparedPicture> TDecodeAhead::Take(const QByteArray& name, int clientWidth,
                                                     int clientHeight) {
    const QByteArray path = FullPath(name);
    if (kept_ && IsFor(kept_->path, kept_->clientWidth, kept_->clientHeight, path, clientWidth,
                       clientHeight)) {
        std::unique_ptr<TPreparedPicture> kept = std::move(kept_);
        if (StillTheFile(*kept)) {
            ++takenKept_;
            return kept;
        }
        Recycle(std::move(kept));
    }
    if (!job_) {
        return nullptr;
    }
    if (!IsFor(job_->path, job_->clientWidth, job_->clientHeight, path, clientWidth,
               clientHeight)) {
        Abandon();  // the display decodes now; the worker would only compete with it
        return nullptr;
    }
    WaitUntilPrepared();
    const std::unique_ptr<Job> job = std::move(job_);
    if (!job->succeeded || !StillTheFile(*job->picture)) {
        Recycle(std::move(job->picture));
        return nullptr;
    }
    ++takenPrepared_;
    return std::move(job->picture);
}

std::int64_t TDecodeAhead::PendingPixels(const QByteArray& name, int clientWidth,
                                         int clientHeight) const {
    if (!job_ || job_->finished.load(std::memory_order_relaxed) ||
        !IsFor(job_->path, job_->clientWidth, job_->clientHeight, FullPath(name), clientWidth,
               clientHeight)) {
        return 0;
    }
    const std::int64_t pixels = job_->pixels.load(std::memory_order_relaxed);
    return pixels < 0 ? std::numeric_limits<std::int64_t>::max() : pixels;
}

std::unique_ptr<TPreparedPicture> TDecodeAhead::Blank() {
    std::unique_ptr<TPreparedPicture> picture =
        spare_ ? std::move(spare_) : std::make_unique<TPreparedPicture>();
    picture->path.clear();
    picture->identity = {};
    picture->clientWidth = 0;
    picture->clientHeight = 0;
    return picture;
}

void TDecodeAhead::Keep(std::unique_ptr<TPreparedPicture> left) {
    if (!enabled_) {
        Recycle(std::move(left));
        return;
    }
    if (kept_) {
        Recycle(std::move(kept_));
    }
    kept_ = std::move(left);
}

void TDecodeAhead::Recycle(std::unique_ptr<TPreparedPicture> used) {
    if (!spare_) {
        spare_ = std::move(used);
    }
}

void TDecodeAhead::WaitUntilPrepared() {
    if (job_ && job_->worker.joinable()) {
        job_->worker.join();
    }
}

void TDecodeAhead::Discard() {
    Abandon();
    kept_.reset();
    spare_.reset();
}

QByteArray TDecodeAhead::PreparedPath() const {
    return job_ ? job_->path : QByteArray();
}

QByteArray TDecodeAhead::KeptPath() const {
    return kept_ ? kept_->path : QByteArray();
}

void TDecodeAhead::Abandon() {
    if (!job_) {
        return;
    }
    job_->worker.request_stop();
    WaitUntilPrepared();
    Recycle(std::move(job_->picture));
    job_.reset();
}

#include "platform/DecodeAhead.h"

#include "platform/JpegDecoder.h"

#include <sched.h>

#include <QThread>
#include <atomic>
#include <cstdlib>

struct TDecodeAhead::Job {
    QByteArray path;
    int clientWidth = 0;
    int clientHeight = 0;
    std::atomic<bool> abandon{false};
    // Set last by the worker (release); what it wrote before is read only after seeing it.
    std::atomic<bool> done{false};
    FileIdentity identity;
    // Given to the worker with storage to reuse; left to the display only when it succeeded.
    std::unique_ptr<TPreparedPicture> picture;
    bool succeeded = false;
};

namespace {

QByteArray FullPath(const QByteArray& name) {
    return name.startsWith('/') ? name : JoinPath(CurrentDirectory(), name);
}

// The worker's whole work. Its errors are kept from the display on purpose: a preparation that
// fails leaves nothing, and the display reads the file again and raises the error itself.
template <class Job>
void RunJob(Job& job, TDrawFitted draw) {
    // A batch thread: the user-interface thread, when it wakes, always takes the core from it,
    // and it never takes a core from the user-interface thread; yet it keeps its fair share, so
    // that a display waiting for it is not held up by other programs (a lowered nice value could
    // not be raised again for that wait without privileges).
    sched_param parameters{};
    (void)::sched_setscheduler(0, SCHED_BATCH, &parameters);

    SetThreadAbandonFlag(&job.abandon);
    try {
        TPreparedPicture& picture = *job.picture;
        QByteArray data = picture.jpeg.TakeData();
        ReadWholeFileInto(job.path, kMaxPictureFileBytes, data, &job.identity);
        picture.jpeg.LoadFromData(data);
        data = QByteArray();  // the picture holds the only reference
        if (!job.abandon.load(std::memory_order_relaxed)) {
            draw(picture.jpeg, job.clientWidth, job.clientHeight, picture.bitmap);
            job.succeeded = true;
        }
    } catch (...) {
        job.succeeded = false;
    }
    SetThreadAbandonFlag(nullptr);
    job.done.store(true, std::memory_order_release);
}

}  // namespace

TDecodeAhead::TDecodeAhead(TDrawFitted draw)
    : draw_(draw), enabled_(std::getenv("LUMOSKOP_NO_DECODE_AHEAD") == nullptr) {}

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
    if (job_ && job_->path == path && job_->clientWidth == clientWidth &&
        job_->clientHeight == clientHeight) {
        return;
    }
    Discard();
    job_ = std::make_unique<Job>();
    job_->path = path;
    job_->clientWidth = clientWidth;
    job_->clientHeight = clientHeight;
    job_->picture = spare_ ? std::move(spare_) : std::make_unique<TPreparedPicture>();
    Job* job = job_.get();
    const TDrawFitted draw = draw_;
    worker_.reset(QThread::create([job, draw] { RunJob(*job, draw); }));
    worker_->start();
}

std::unique_ptr<TPreparedPicture> TDecodeAhead::Take(const QByteArray& name, int clientWidth,
                                                     int clientHeight) {
    if (!job_) {
        return nullptr;
    }
    if (job_->path != FullPath(name) || job_->clientWidth != clientWidth ||
        job_->clientHeight != clientHeight) {
        Discard();
        return nullptr;
    }
    Join();
    const std::unique_ptr<Job> job = std::move(job_);
    worker_.reset();
    if (!job->succeeded) {
        return nullptr;
    }
    const std::optional<FileIdentity> now = IdentityOf(job->path);
    if (!now || *now != job->identity) {
        return nullptr;
    }
    ++taken_;
    return std::move(job->picture);
}

void TDecodeAhead::WaitUntilPrepared() {
    if (job_) {
        Join();
    }
}

void TDecodeAhead::Recycle(std::unique_ptr<TPreparedPicture> used) {
    spare_ = std::move(used);
}

void TDecodeAhead::Discard() {
    spare_.reset();
    if (!job_) {
        return;
    }
    job_->abandon.store(true, std::memory_order_relaxed);
    Join();
    worker_.reset();
    job_.reset();
}

QByteArray TDecodeAhead::PreparedPath() const {
    return job_ ? job_->path : QByteArray();
}

void TDecodeAhead::Join() {
    worker_->wait();
    // Pairs with the worker's release store, so that what it wrote is seen here.
    while (!job_->done.load(std::memory_order_acquire)) {
        QThread::yieldCurrentThread();
    }
}

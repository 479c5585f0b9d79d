#include "platform/DecodeAhead.h"

#include "platform/FitRule.h"
#include "platform/JpegDecoder.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <stop_token>
#include <thread>

// One picture to prepare. The user-interface thread sets the first four members before the worker
// starts and only reads them after; the worker writes picture and succeeded, then sets done
// (release), after which only the user-interface thread touches the item (acquire).
struct TDecodeAhead::Item {
    QByteArray path;
    int clientWidth = 0;
    int clientHeight = 0;
    std::stop_source stop;
    std::unique_ptr<TPreparedPicture> picture;  // nullptr once taken
    bool succeeded = false;
    std::atomic<std::int64_t> pixels{-1};  // the header's size once read, a hint
    std::atomic<bool> done{false};
};

// The pictures one worker prepares in order; the list is fixed before the worker starts.
struct TDecodeAhead::Job {
    std::vector<std::unique_ptr<Item>> items;
    // Last, so that it is joined before the items go.
    std::jthread worker;
};

QByteArray FullPath(const QByteArray& name) {
    return name.startsWith('/') ? name : JoinPath(CurrentDirectory(), name);
}

namespace {

// True when a held picture or an item to prepare is the file at path for this client size.
template <class Held>
bool IsFor(const Held& held, const QByteArray& path, int clientWidth, int clientHeight) {
    return held.path == path && held.clientWidth == clientWidth &&
           held.clientHeight == clientHeight;
}

bool StillTheFile(const TPreparedPicture& picture) {
    const std::optional<FileIdentity> now = IdentityOf(picture.path);
    return now && *now == picture.identity;
}

// The worker's work on one item. Its errors are kept from the display on purpose: a preparation
// that fails leaves nothing, and the display reads the file again and raises the error itself.
template <class Item>
void Prepare(Item& item) {
    SetThreadStopToken(item.stop.get_token());
    try {
        if (!item.stop.stop_requested()) {
            TPreparedPicture& picture = *item.picture;
            picture.jpeg.LoadFromFile(item.path, &picture.identity);
            item.pixels.store(std::int64_t{picture.jpeg.Width()} * picture.jpeg.Height(),
                              std::memory_order_relaxed);
            if (!item.stop.stop_requested()) {
                DrawFitted(picture.jpeg, item.clientWidth, item.clientHeight, picture.bitmap);
                item.succeeded = true;
            }
        }
    } catch (...) {
        item.succeeded = false;
    }
    SetThreadStopToken({});
    item.done.store(true, std::memory_order_release);
    item.done.notify_all();
}

// The worker: the items not prepared yet, in order.
template <class Job>
void RunJob(Job& job) {
    // A batch thread: the user-interface thread, when it wakes, always takes the core from it,
    // and it never takes a core from the user-interface thread; yet it keeps its fair share, so
    // that a display waiting for it is not held up by other programs (a lowered nice value could
    // not be raised again for that wait without privileges).
    sched_param parameters{};
    (void)::sched_setscheduler(0, SCHED_BATCH, &parameters);
    for (const auto& item : job.items) {
        if (!item->done.load(std::memory_order_acquire)) {
            Prepare(*item);
        }
    }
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

void TDecodeAhead::SetDisplayProfile(const QByteArray& profile) {
    if (profile != displayProfile_) {
        DropPictures();
        displayProfile_ = profile;
    }
}

void TDecodeAhead::Prepare(const std::vector<QByteArray>& names, int clientWidth,
                           int clientHeight) {
    if (!enabled_) {
        return;
    }
    std::vector<QByteArray> paths;
    for (const QByteArray& name : names) {
        const QByteArray path = FullPath(name);
        const bool kept = kept_ && IsFor(*kept_, path, clientWidth, clientHeight);
        if (!kept && std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    if (job_ && PreparedPaths() == paths && !job_->items.empty() &&
        job_->items.front()->clientWidth == clientWidth &&
        job_->items.front()->clientHeight == clientHeight) {
        return;
    }
    // What is prepared already and asked for again stays; everything else stops.
    std::vector<std::unique_ptr<Item>> carried;
    if (job_) {
        std::vector<bool> wanted;
        for (const auto& item : job_->items) {
            wanted.push_back(
                item->picture && item->done.load(std::memory_order_acquire) && item->succeeded &&
                std::find(paths.begin(), paths.end(), item->path) != paths.end() &&
                item->clientWidth == clientWidth && item->clientHeight == clientHeight);
            if (!wanted.back()) {
                item->stop.request_stop();
            }
        }
        WaitUntilPrepared();  // the worker no longer reads the list
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i]) {
                carried.push_back(std::move(job_->items[i]));
            }
        }
        Abandon();
    }
    if (paths.empty()) {
        return;
    }
    job_ = std::make_unique<Job>();
    bool work = false;
    for (const QByteArray& path : paths) {
        auto done = std::find_if(carried.begin(), carried.end(),
                                 [&](const auto& item) { return item->path == path; });
        if (done != carried.end()) {
            job_->items.push_back(std::move(*done));
            continue;
        }
        auto item = std::make_unique<Item>();
        item->path = path;
        item->clientWidth = clientWidth;
        item->clientHeight = clientHeight;
        item->picture = Blank();
        item->picture->path = path;
        item->picture->jpeg.SetDisplayProfile(displayProfile_);
        item->picture->clientWidth = clientWidth;
        item->picture->clientHeight = clientHeight;
        job_->items.push_back(std::move(item));
        work = true;
    }
    if (work) {
        Job* job = job_.get();
        job_->worker = std::jthread([job] { RunJob(*job); });
    }
}

TDecodeAhead::Item* TDecodeAhead::Find(const QByteArray& path, int clientWidth,
                                       int clientHeight) const {
    if (!job_) {
        return nullptr;
    }
    for (const auto& item : job_->items) {
        // Only the user-interface thread writes picture, so reading it here is safe.
        if (item->picture && IsFor(*item, path, clientWidth, clientHeight)) {
            return item.get();
        }
    }
    return nullptr;
}

std::unique_ptr<TPreparedPicture> TDecodeAhead::Take(const QByteArray& name, int clientWidth,
                                                     int clientHeight) {
    const QByteArray path = FullPath(name);
    if (kept_ && IsFor(*kept_, path, clientWidth, clientHeight)) {
        std::unique_ptr<TPreparedPicture> kept = std::move(kept_);
        if (StillTheFile(*kept)) {
            ++takenKept_;
            return kept;
        }
        Recycle(std::move(kept));
    }
    Item* item = Find(path, clientWidth, clientHeight);
    if (item == nullptr) {
        Abandon();  // the display decodes now; the worker would only compete with it
        return nullptr;
    }
    // What the worker would prepare before it is not wanted any more.
    for (const auto& other : job_->items) {
        if (other.get() == item) {
            break;
        }
        other->stop.request_stop();
    }
    item->done.wait(false, std::memory_order_acquire);
    std::unique_ptr<TPreparedPicture> picture = std::move(item->picture);
    const bool succeeded = item->succeeded;
    if (PreparedPaths().empty()) {
        Abandon();  // nothing left to take: the worker has ended or ends now
    }
    if (!succeeded || !StillTheFile(*picture)) {
        Recycle(std::move(picture));
        return nullptr;
    }
    ++takenPrepared_;
    return picture;
}

std::int64_t TDecodeAhead::PendingPixels(const QByteArray& name, int clientWidth,
                                         int clientHeight) const {
    const Item* item = Find(FullPath(name), clientWidth, clientHeight);
    if (item == nullptr || item->done.load(std::memory_order_relaxed)) {
        return 0;
    }
    const std::int64_t pixels = item->pixels.load(std::memory_order_relaxed);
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
    // A picture drawn in another display profile's colours (the screen left as the profile
    // changed) would come back in them.
    if (!enabled_ || left->jpeg.DisplayProfile() != displayProfile_) {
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

void TDecodeAhead::DropPictures() {
    Abandon();
    if (kept_) {
        Recycle(std::move(kept_));
    }
}

void TDecodeAhead::Discard() {
    Abandon();
    kept_.reset();
    spare_.reset();
}

void TDecodeAhead::FitStorage() noexcept {
    spare_.reset();
    if (kept_) {
        kept_->bitmap.FitStorage();
    }
    if (job_) {
        for (const auto& item : job_->items) {
            if (item->picture && item->done.load(std::memory_order_acquire)) {
                item->picture->bitmap.FitStorage();
            }
        }
    }
}

std::size_t TDecodeAhead::HeldBytes() const noexcept {
    std::size_t bytes = (kept_ ? kept_->Bytes() : 0) + (spare_ ? spare_->Bytes() : 0);
    if (job_) {
        for (const auto& item : job_->items) {
            if (item->picture && item->done.load(std::memory_order_acquire)) {
                bytes += item->picture->Bytes();
            }
        }
    }
    return bytes;
}

std::vector<QByteArray> TDecodeAhead::PreparedPaths() const {
    std::vector<QByteArray> paths;
    if (job_) {
        for (const auto& item : job_->items) {
            if (item->picture) {
                paths.push_back(item->path);
            }
        }
    }
    return paths;
}

QByteArray TDecodeAhead::PreparedPath() const {
    const std::vector<QByteArray> paths = PreparedPaths();
    return paths.empty() ? QByteArray() : paths.front();
}

QByteArray TDecodeAhead::KeptPath() const {
    return kept_ ? kept_->path : QByteArray();
}

void TDecodeAhead::Abandon() {
    if (!job_) {
        return;
    }
    for (const auto& item : job_->items) {
        if (item) {
            item->stop.request_stop();
        }
    }
    WaitUntilPrepared();
    for (const auto& item : job_->items) {
        if (item && item->picture) {
            Recycle(std::move(item->picture));
        }
    }
    job_.reset();
}

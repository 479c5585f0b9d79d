#include "ImageWin/PictureStore.h"

#include "platform/base/FitRule.h"
#include "platform/components/Dispatch.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/PictureDraw.h"
#include "platform/system/MemoryBudget.h"
#include "platform/system/RunTime.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

// One load on a worker. The user-interface thread fills in everything before the worker starts
// and touches picture, outcome, error and drawn only once done is set (release/acquire); request
// and adopted are the user-interface thread's alone. The size and profile it is drawn for may
// change while it runs (Retarget): the user-interface thread writes them under the target lock,
// the worker reads them under it before and after each drawing.
struct TPictureStore::Slot {
    QByteArray path;
    QByteArray name;
    int clientWidth = 0;
    int clientHeight = 0;
    QByteArray displayProfile;
    std::mutex target;
    std::stop_source draw;  // the drawing now: stopped when the target changes
    bool dataRead = false;  // the picture holds its file's bytes already: only drawn
    std::stop_source stop;
    std::unique_ptr<TStoredPicture> picture;
    TLoadOutcome outcome = TLoadOutcome::Abandoned;
    std::exception_ptr error;
    bool drawn = false;
    std::atomic<std::int64_t> pixels{0};
    std::atomic<bool> done{false};
    // A preparation a display request took over: the end of the preparations no longer stops it.
    std::atomic<bool> adopted{false};
    // A display's own load: it waits for memory where a preparation gives way.
    bool urgent = false;
    // The pool's task that runs it (the user-interface thread's alone).
    std::stop_source task{std::nostopstate};
};

// Where workers post their answers: the store while it lives. Its end clears it under the lock,
// and Qt drops the events already posted to it.
struct TPictureStore::Mailbox {
    // One for every store: taken on arrival before the answer's captures are read.
    static inline std::mutex lock;
    TPictureStore* store = nullptr;

    template <class Answer>
    void Post(Answer answer) {
        const std::lock_guard<std::mutex> guard(lock);
        if (store != nullptr) {
            QMetaObject::invokeMethod(
                store,
                [answer = std::move(answer)] {
                    // Taken once more on arrival: what the worker wrote before it posted is
                    // then visibly ordered before the answer runs, also to ThreadSanitizer,
                    // which does not see the ordering of Qt's own event queue.
                    lock.lock();
                    lock.unlock();
                    Dispatch(answer);
                },
                Qt::QueuedConnection);
        }
    }
};

// The latest display request until it is answered: the load running for it, or the held picture
// whose file a worker checks.
struct TPictureStore::Wanted {
    std::uint64_t id = 0;
    QByteArray name;
    QByteArray path;
    int clientWidth = 0;
    int clientHeight = 0;
    std::shared_ptr<Slot> slot;
    std::stop_source task{std::nostopstate};  // the pool's task of a load of its own
    TTaskPlace place;                         // where that load reads
    std::unique_ptr<TStoredPicture> candidate;
    bool candidateKept = false;
    std::stop_source check{std::nostopstate};
};

namespace {

// A worker for each core, and two at least: a display's load runs beside the preparations,
// which take the cores beyond the window's one picture each (SCHED_BATCH: they never take a core
// from the window's thread).
int LoadWorkers() {
    return std::max(2, UsableCores());
}

template <class Held>
bool IsFor(const Held& held, const QByteArray& path, int clientWidth, int clientHeight) {
    return held.path == path && held.clientWidth == clientWidth &&
           held.clientHeight == clientHeight;
}

// The bytes a read of a file of size bytes allocates beyond the capacity held.
std::uint64_t FileBytesBeyond(std::int64_t size, qsizetype capacity) {
    return size > capacity ? static_cast<std::uint64_t>(size - capacity) : 0;
}

// The worker's work on one slot. Its errors become the slot's outcome, which the store's thread
// raises for a display and drops for a preparation.
struct Target {
    int clientWidth = 0;
    int clientHeight = 0;
    QByteArray displayProfile;
    bool operator==(const Target&) const = default;
};

template <class Slot>
Target TargetOf(Slot& slot) {
    const std::lock_guard<std::mutex> guard(slot.target);
    return {slot.clientWidth, slot.clientHeight, slot.displayProfile};
}

// The worker's work on one slot. Its errors become the slot's outcome, which the store's thread
// raises for a display and drops for a preparation. The file is read once; a new target while it
// is drawn stops only the drawing, which starts again for the new one.
template <class Slot, class Header>
void Load(Slot& slot, const Header& header) {
    TStoredPicture& picture = *slot.picture;
    const std::stop_token stop = slot.stop.get_token();
    SetThreadStopToken(stop);
    try {
        // What the load allocates is reserved first, so that the loads together stay within
        // what the program may use (a preparation that does not fit ends as abandoned).
        TMemoryReservation memory;
        const auto reserve = [&](std::uint64_t bytes) {
            const bool display = slot.urgent || slot.adopted.load(std::memory_order_relaxed);
            TMemoryLedger::Process().Reserve(
                memory, bytes, display ? TReservationKind::Display : TReservationKind::Preparation,
                picture.name, stop);
        };
        std::uint64_t drawReserved = 0;  // for the largest drawing so far
        if (!slot.dataRead) {
            QByteArray data = picture.jpeg.TakeData();
            const std::optional<FileIdentity> file = IdentityOf(picture.path);
            reserve(file ? FileBytesBeyond(file->size, data.capacity()) : 0);
            ReadWholeFileInto(picture.path, picture.name, kMaxPictureFileBytes, data,
                              &picture.identity, stop);
            picture.jpeg.LoadFromData(data);
        }
        slot.pixels.store(std::int64_t{picture.jpeg.Width()} * picture.jpeg.Height(),
                          std::memory_order_relaxed);
        header();
        for (;;) {
            if (stop.stop_requested()) {
                throw ReadAbandoned();
            }
            std::stop_source drawing;
            Target target;
            {
                const std::lock_guard<std::mutex> guard(slot.target);
                target = {slot.clientWidth, slot.clientHeight, slot.displayProfile};
                slot.draw = drawing;
            }
            const std::stop_callback link(stop, [drawing]() mutable { drawing.request_stop(); });
            SetThreadStopToken(drawing.get_token());
            const TRect destination = FittedRect(picture.jpeg.Width(), picture.jpeg.Height(),
                                                 target.clientWidth, target.clientHeight);
            // Reserved before it is allocated, once for the largest of the sizes drawn for.
            const std::uint64_t drawBytes = DrawBytes(picture.jpeg, destination);
            if (drawBytes > drawReserved) {
                reserve(drawBytes - drawReserved);
                drawReserved = drawBytes;
            }
            // Sized first: a bitmap too large for the memory left names the picture.
            picture.bitmap.SetSize(destination.Width(), destination.Height(), picture.name);
            slot.drawn = true;
            picture.jpeg.SetDisplayProfile(target.displayProfile);
            picture.clientWidth = target.clientWidth;
            picture.clientHeight = target.clientHeight;
            try {
                DrawPicture(picture.jpeg, destination, picture.bitmap);
            } catch (const DecodeAbandoned&) {
                if (stop.stop_requested()) {
                    throw;
                }
                continue;  // a new target: drawn again for it
            }
            if (TargetOf(slot) == target) {
                break;
            }
        }
        slot.outcome = TLoadOutcome::Prepared;
    } catch (const ReadAbandoned&) {
        slot.outcome = TLoadOutcome::Abandoned;
    } catch (const DecodeAbandoned&) {
        slot.outcome = TLoadOutcome::Abandoned;
    } catch (const ReservationAbandoned&) {
        slot.outcome = TLoadOutcome::Abandoned;
    } catch (...) {
        slot.outcome = TLoadOutcome::Failed;
        slot.error = std::current_exception();
    }
    SetThreadStopToken({});
    slot.done.store(true, std::memory_order_release);
    slot.done.notify_all();
}

}  // namespace

TPictureStore::TPictureStore(std::function<void(const TDelivery&)> deliver,
                             std::function<void(std::uint64_t, std::int64_t)> header)
    : deliver_(std::move(deliver)),
      header_(std::move(header)),
      mailbox_(std::make_shared<Mailbox>()),
      enabled_(std::getenv("LUMOSKOP_NO_DECODE_AHEAD") == nullptr),
      aheadCores_(std::max(UsableCores() - 1, 1)),
      loads_(LoadWorkers(), TWorkerPool::TScheduling::Batch, "lumo-laden"),
      checks_(1, TWorkerPool::TScheduling::Ordinary, "lumo-pruefen") {
    mailbox_->store = this;
    // The figure the window plans with before the first load has refreshed it, read on a
    // worker: the window's thread reads no file.
    checks_.Submit([](const std::stop_token&) { RefreshUsableMemory(); }, false);
}

TPictureStore::~TPictureStore() {
    {
        const std::lock_guard<std::mutex> guard(mailbox_->lock);
        mailbox_->store = nullptr;
    }
    Cancel();
    AbandonPreparations();
}

void TPictureStore::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled_) {
        AbandonPreparations();
        kept_.reset();
        spare_.reset();
    }
}

void TPictureStore::SetDisplayProfile(const QByteArray& profile) {
    if (profile != displayProfile_) {
        AbandonPreparations();
        if (kept_) {
            Recycle(std::move(kept_));
        }
        displayProfile_ = profile;
        if (request_) {
            Retarget(request_->clientWidth, request_->clientHeight);
        }
    }
}

void TPictureStore::Retarget(int clientWidth, int clientHeight) {
    if (!request_) {
        return;
    }
    request_->clientWidth = clientWidth;
    request_->clientHeight = clientHeight;
    if (request_->slot) {
        Slot& slot = *request_->slot;
        const std::lock_guard<std::mutex> guard(slot.target);
        if (slot.clientWidth != clientWidth || slot.clientHeight != clientHeight ||
            slot.displayProfile != displayProfile_) {
            slot.clientWidth = clientWidth;
            slot.clientHeight = clientHeight;
            slot.displayProfile = displayProfile_;
            slot.draw.request_stop();
        }
    }
}

TTaskPlace TPictureStore::PlaceOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArrayLiteral("/");
    if (folder != placeFolder_) {
        placeFolder_ = folder;
        placeFileSystem_ = FileSystemOf(folder);
    }
    return {placeFileSystem_, path.toStdString()};
}

void TPictureStore::NoteStalled(const TWorkerPool& pool, const TTaskPlace& place) {
    // A read of the file abandoned a while ago that has not come back, or the drive's bound of
    // such reads reached: told once for each drive.
    if (!stalled_ || std::find(toldStalled_.begin(), toldStalled_.end(), place.fileSystem) !=
                         toldStalled_.end()) {
        return;
    }
    if (!pool.Stalled(place, stalledAfter_)) {
        return;
    }
    toldStalled_.push_back(place.fileSystem);
    const QByteArray folder = placeFolder_;
    const std::shared_ptr<Mailbox> mailbox = mailbox_;
    mailbox->Post([mailbox, folder] { mailbox->store->stalled_(folder); });
}

std::uint64_t TPictureStore::Request(const QByteArray& name, int clientWidth, int clientHeight) {
    Cancel();
    // An answer not put on screen, as the window changed its size meanwhile: its file's bytes,
    // read just now, are drawn again for the new size, not read again.
    std::unique_ptr<TStoredPicture> read = std::move(arrived_);
    if (read && (read->path != FullPath(name) || read->jpeg.DataBytes() == 0)) {
        Recycle(std::move(read));
    }
    request_ = std::make_unique<Wanted>();
    request_->id = ++requests_;
    request_->name = name;
    request_->path = FullPath(name);
    request_->clientWidth = clientWidth;
    request_->clientHeight = clientHeight;
    const std::uint64_t id = request_->id;
    const QByteArray& path = request_->path;

    if (read) {
        AbandonPreparations();  // drawn for the size before
        StartLoad(std::move(read));
        return id;
    }
    if (kept_ && IsFor(*kept_, path, clientWidth, clientHeight)) {
        Check(std::move(kept_), true);
        return id;
    }
    const auto found = std::find_if(prepared_.begin(), prepared_.end(), [&](const auto& slot) {
        return IsFor(*slot, path, clientWidth, clientHeight);
    });
    if (found != prepared_.end()) {
        const std::shared_ptr<Slot> slot = *found;
        // What the worker would prepare before it is not wanted any more.
        for (auto earlier = prepared_.begin(); earlier != found; ++earlier) {
            AbandonSlot(*earlier);
            loads_.Abandon((*earlier)->task);
        }
        prepared_.erase(prepared_.begin(), std::next(found));
        if (!slot->done.load(std::memory_order_acquire)) {
            slot->adopted.store(true, std::memory_order_relaxed);
            request_->slot = slot;
            request_->task = slot->task;
            return id;
        }
        if (slot->outcome == TLoadOutcome::Prepared) {
            slot->picture->state = TPictureState::Ready;
            Check(std::move(slot->picture), false);
            return id;
        }
        // A failed preparation gives nothing: the load for the display raises the error itself.
        Recycle(std::move(slot->picture));
    }
    AbandonPreparations();  // they would only compete with the display's load
    StartLoad(std::move(read));
    return id;
}

void TPictureStore::StartLoad(std::unique_ptr<TStoredPicture> read) {
    auto slot = std::make_shared<Slot>();
    slot->path = request_->path;
    slot->name = request_->name;
    slot->clientWidth = request_->clientWidth;
    slot->clientHeight = request_->clientHeight;
    slot->displayProfile = displayProfile_;
    slot->urgent = true;
    slot->dataRead = read != nullptr;
    slot->picture = read ? std::move(read) : Blank();
    slot->picture->name = slot->name;
    slot->picture->path = slot->path;
    slot->picture->clientWidth = slot->clientWidth;
    slot->picture->clientHeight = slot->clientHeight;
    slot->picture->state = TPictureState::Loading;
    slot->picture->jpeg.SetDisplayProfile(displayProfile_);
    request_->slot = slot;
    ++loadsStarted_;
    const std::shared_ptr<Mailbox> mailbox = mailbox_;
    const TTaskPlace place = PlaceOf(slot->path);
    request_->place = place;
    request_->task = loads_.Submit(
        [slot, mailbox](const std::stop_token& task) {
            const std::stop_callback link(task, [&slot] { slot->stop.request_stop(); });
            Load(*slot,
                 [&] { mailbox->Post([slot, mailbox] { mailbox->store->HeaderRead(slot); }); });
            mailbox->Post([slot, mailbox] { mailbox->store->Finished(slot); });
        },
        true, place);
    NoteStalled(loads_, place);
}

void TPictureStore::Check(std::unique_ptr<TStoredPicture> candidate, bool kept) {
    const QByteArray path = candidate->path;
    const FileIdentity identity = candidate->identity;
    request_->candidate = std::move(candidate);
    request_->candidateKept = kept;
    const std::uint64_t id = request_->id;
    const std::shared_ptr<Mailbox> mailbox = mailbox_;
    const TTaskPlace place = PlaceOf(path);
    request_->check = checks_.Submit(
        [mailbox, id, path, identity](const std::stop_token&) {
            const std::optional<FileIdentity> now = IdentityOf(path);
            const bool same = now && *now == identity;
            mailbox->Post([mailbox, id, same] { mailbox->store->Checked(id, same); });
        },
        true, place);
    NoteStalled(checks_, place);
}

void TPictureStore::Checked(std::uint64_t request, bool same) {
    if (!request_ || request_->id != request || !request_->candidate) {
        return;
    }
    if (!same) {
        Recycle(std::move(request_->candidate));
        StartLoad();
        return;
    }
    ++(request_->candidateKept ? takenKept_ : takenPrepared_);
    arrived_ = std::move(request_->candidate);
    arrivedWhole_ = true;
    Deliver(TLoadOutcome::Prepared, nullptr, true);
}

void TPictureStore::HeaderRead(const std::shared_ptr<Slot>& slot) {
    if (request_ && request_->slot == slot && header_) {
        header_(request_->id, slot->pixels.load(std::memory_order_relaxed));
    }
}

void TPictureStore::Finished(const std::shared_ptr<Slot>& slot) {
    if (request_ && request_->slot == slot) {
        request_->slot.reset();
        std::unique_ptr<TStoredPicture> picture = std::move(slot->picture);
        switch (slot->outcome) {
            case TLoadOutcome::Prepared:
                picture->state = TPictureState::Ready;
                if (slot->adopted.load(std::memory_order_relaxed)) {
                    // Read ahead before the request came: the file may have changed since.
                    Check(std::move(picture), false);
                    return;
                }
                arrived_ = std::move(picture);
                arrivedWhole_ = true;
                Deliver(TLoadOutcome::Prepared, nullptr, true);
                return;
            case TLoadOutcome::Failed:
                if (!slot->adopted.load(std::memory_order_relaxed)) {
                    arrived_ = std::move(picture);
                    arrivedWhole_ = false;
                    Deliver(TLoadOutcome::Failed, slot->error, slot->drawn);
                    return;
                }
                break;
            case TLoadOutcome::Abandoned:
                break;
        }
        // A failed or stopped preparation gives nothing: the display loads the file itself.
        Recycle(std::move(picture));
        StartLoad();
        return;
    }
    const bool held = std::find(prepared_.begin(), prepared_.end(), slot) != prepared_.end();
    if (!held && slot->picture) {
        Recycle(std::move(slot->picture));  // abandoned: its storage serves the next load
    }
}

void TPictureStore::Deliver(TLoadOutcome outcome, std::exception_ptr error, bool drawn) {
    const TDelivery delivery{request_->id, outcome, std::move(error), drawn};
    request_.reset();
    if (!drawn && arrived_) {
        Recycle(std::move(arrived_));
    }
    deliver_(delivery);
}

void TPictureStore::Cancel() {
    if (!request_) {
        return;
    }
    std::unique_ptr<Wanted> request = std::move(request_);
    if (request->slot) {
        AbandonSlot(request->slot);
        loads_.Abandon(request->task);
    }
    checks_.Abandon(request->check);
    if (request->candidate) {
        // Still what it was: a kept picture stays kept; a prepared one is not prepared again.
        if (request->candidateKept && !kept_) {
            kept_ = std::move(request->candidate);
        } else {
            Recycle(std::move(request->candidate));
        }
    }
}

std::int64_t TPictureStore::WaitingPixels() const {
    if (request_ && request_->slot) {
        return request_->slot->pixels.load(std::memory_order_relaxed);
    }
    return 0;
}

void TPictureStore::AbandonSlot(const std::shared_ptr<Slot>& slot) {
    slot->stop.request_stop();
    if (slot->done.load(std::memory_order_acquire) && slot->picture) {
        Recycle(std::move(slot->picture));
    }
}

void TPictureStore::AbandonPreparations() {
    for (const auto& slot : prepared_) {
        AbandonSlot(slot);
        loads_.Abandon(slot->task);
    }
    prepared_.clear();
}

void TPictureStore::PutOnScreen(TBitmap& screen) {
    std::unique_ptr<TStoredPicture> picture = std::move(arrived_);
    if (!picture) {
        return;
    }
    std::unique_ptr<TStoredPicture> left = std::move(shown_);
    const bool leftAsDrawn =
        left && left->state == TPictureState::Shown && screen.ChangeCount() == shownChanges_;
    // The incoming pixels change places with the screen's, no copy; the picture left behind
    // takes the screen's old storage.
    screen.Assign(std::move(picture->bitmap));
    if (left) {
        left->bitmap.Assign(std::move(picture->bitmap));
        if (leftAsDrawn) {
            left->state = TPictureState::Ready;
            Keep(std::move(left));
        } else {
            Recycle(std::move(left));
        }
    } else {
        picture->bitmap.Assign(TBitmap());  // nothing to keep: the storage goes
    }
    picture->state = arrivedWhole_ ? TPictureState::Shown : TPictureState::Altered;
    shown_ = std::move(picture);
    shownChanges_ = screen.ChangeCount();
}

int TPictureStore::ArrivedClientWidth() const {
    return arrived_ ? arrived_->clientWidth : 0;
}

int TPictureStore::ArrivedClientHeight() const {
    return arrived_ ? arrived_->clientHeight : 0;
}

void TPictureStore::Prepare(const std::vector<QByteArray>& names, int clientWidth,
                            int clientHeight) {
    if (!enabled_) {
        return;
    }
    std::vector<QByteArray> paths;
    for (const QByteArray& name : names) {
        const QByteArray path = FullPath(name);
        const bool kept = kept_ && IsFor(*kept_, path, clientWidth, clientHeight);
        const bool requested = request_ && IsFor(*request_, path, clientWidth, clientHeight);
        if (!kept && !requested && std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    if (PreparedPaths() == paths && !prepared_.empty() &&
        prepared_.front()->clientWidth == clientWidth &&
        prepared_.front()->clientHeight == clientHeight) {
        return;
    }
    // What is prepared already or being prepared and asked for again stays; everything else
    // stops.
    std::vector<std::shared_ptr<Slot>> carried;
    for (const auto& slot : prepared_) {
        const bool running = !slot->done.load(std::memory_order_acquire);
        const bool wanted = std::find(paths.begin(), paths.end(), slot->path) != paths.end() &&
                            slot->clientWidth == clientWidth &&
                            slot->clientHeight == clientHeight &&
                            (running || (slot->picture && slot->outcome == TLoadOutcome::Prepared));
        if (wanted) {
            carried.push_back(slot);
        } else {
            AbandonSlot(slot);
            loads_.Abandon(slot->task);
        }
    }
    prepared_.clear();
    const std::shared_ptr<Mailbox> mailbox = mailbox_;
    for (const QByteArray& path : paths) {
        const auto done = std::find_if(carried.begin(), carried.end(),
                                       [&](const auto& slot) { return slot->path == path; });
        if (done != carried.end()) {
            prepared_.push_back(*done);
            continue;
        }
        auto slot = std::make_shared<Slot>();
        slot->path = path;
        slot->name = path;
        slot->clientWidth = clientWidth;
        slot->clientHeight = clientHeight;
        slot->displayProfile = displayProfile_;
        slot->picture = Blank();
        slot->picture->name = path;
        slot->picture->path = path;
        slot->picture->clientWidth = clientWidth;
        slot->picture->clientHeight = clientHeight;
        slot->picture->state = TPictureState::Loading;
        slot->picture->jpeg.SetDisplayProfile(displayProfile_);
        prepared_.push_back(slot);
        ++preparationsStarted_;
        // Each on a task of its own, in their order: as many at once as there are workers.
        slot->task = loads_.Submit(
            [slot, mailbox](const std::stop_token& task) {
                const std::stop_callback link(task, [&slot] {
                    if (!slot->adopted.load(std::memory_order_relaxed)) {
                        slot->stop.request_stop();
                    }
                });
                Load(*slot,
                     [&] { mailbox->Post([slot, mailbox] { mailbox->store->HeaderRead(slot); }); });
                mailbox->Post([slot, mailbox] { mailbox->store->Finished(slot); });
            },
            false, PlaceOf(path));
    }
}

void TPictureStore::DropPictures() {
    Cancel();
    AbandonPreparations();
    if (kept_) {
        Recycle(std::move(kept_));
    }
    if (arrived_) {
        Recycle(std::move(arrived_));
    }
    if (shown_) {
        Recycle(std::move(shown_));
    }
}

void TPictureStore::FitStorage() noexcept {
    spare_.reset();
    if (kept_) {
        kept_->bitmap.FitStorage();
    }
    for (const auto& slot : prepared_) {
        if (slot->picture && slot->done.load(std::memory_order_acquire)) {
            slot->picture->bitmap.FitStorage();
        }
    }
}

std::size_t TPictureStore::HeldBytes() const noexcept {
    std::size_t bytes = 0;
    for (const auto* held : {&kept_, &spare_, &arrived_, &shown_}) {
        bytes += *held ? (*held)->Bytes() : 0;
    }
    if (request_ && request_->candidate) {
        bytes += request_->candidate->Bytes();
    }
    for (const auto& slot : prepared_) {
        if (slot->picture && slot->done.load(std::memory_order_acquire)) {
            bytes += slot->picture->Bytes();
        }
    }
    return bytes;
}

void TPictureStore::WaitUntilPrepared() {
    for (const auto& slot : prepared_) {
        slot->done.wait(false, std::memory_order_acquire);
    }
}

bool TPictureStore::LoadHeld() const {
    return request_ && request_->slot && !request_->slot->adopted.load(std::memory_order_relaxed) &&
           loads_.Stalled(request_->place, std::chrono::milliseconds(0));
}

void TPictureStore::WaitUntilLoaded() {
    if (request_ && request_->slot) {
        request_->slot->done.wait(false, std::memory_order_acquire);
    }
}

std::vector<QByteArray> TPictureStore::PreparedPaths() const {
    std::vector<QByteArray> paths;
    for (const auto& slot : prepared_) {
        paths.push_back(slot->path);
    }
    return paths;
}

QByteArray TPictureStore::PreparedPath() const {
    return prepared_.empty() ? QByteArray() : prepared_.front()->path;
}

QByteArray TPictureStore::KeptPath() const {
    return kept_ ? kept_->path : QByteArray();
}

std::unique_ptr<TStoredPicture> TPictureStore::Blank() {
    std::unique_ptr<TStoredPicture> picture =
        spare_ ? std::move(spare_) : std::make_unique<TStoredPicture>();
    picture->name.clear();
    picture->path.clear();
    picture->identity = {};
    picture->clientWidth = 0;
    picture->clientHeight = 0;
    picture->state = TPictureState::Spare;
    return picture;
}

void TPictureStore::Keep(std::unique_ptr<TStoredPicture> left) {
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

void TPictureStore::Recycle(std::unique_ptr<TStoredPicture> used) {
    if (!spare_ && used) {
        used->state = TPictureState::Spare;
        spare_ = std::move(used);
    }
}

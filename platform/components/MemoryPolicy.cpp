/*
 * Gives memory back once the program has sat idle. Owners put themselves on one process-wide list
 * as they are built and leave it as they die. NoteActivity stamps the time and makes sure a
 * single-shot timer runs; Check compares the clock with that stamp and either waits for the
 * remainder or calls Release, which walks the list.
 */
#include "platform/components/MemoryPolicy.h"

#include "platform/system/RunTime.h"

#include <QFile>
#include <QPixmapCache>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Built on first use, inside the first owner's constructor, so the list exists for owners with
// static storage and outlives them.
std::vector<TStorageOwner*>& Owners() {
    static std::vector<TStorageOwner*> owners;
    return owners;
}

std::int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TStorageOwner::TStorageOwner() {
    Owners().push_back(this);
}

TStorageOwner::~TStorageOwner() {
    std::vector<TStorageOwner*>& owners = Owners();
    owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
}

TIdleRelease::TIdleRelease(Clock clock) : clock_(clock ? std::move(clock) : Clock(MonotonicMs)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Check(); });
    lastActivity_ = clock_();
}

void TIdleRelease::NoteActivity() {
    lastActivity_ = clock_();
    released_ = false;
    // A running timer is left alone: with activity at 0 and 2000 ms it fires at 3000, Check finds
    // 1000 ms idle and waits 2000 more.
    if (!timer_.isActive()) {
        timer_.start(kIdleMs);
    }
}

void TIdleRelease::Check() {
    if (released_) {
        return;
    }
    const std::int64_t idle = clock_() - lastActivity_;
    if (idle < kIdleMs) {
        timer_.start(static_cast<int>(kIdleMs - idle));
        return;
    }
    timer_.stop();
    released_ = true;
    Release();
}

// FitStorage must not create or destroy an owner, as that would change the list during the loop.
// PictureBytes is asked afterwards, so the sum is what remains.
void TIdleRelease::Release() {
    std::size_t pictureBytes = 0;
    for (TStorageOwner* owner : Owners()) {
        owner->FitStorage();
        pictureBytes += owner->PictureBytes();
    }
    // The style's renderings of controls, kept by size: a window resized to many sizes fills
    // the cache to its 10 MB limit; what the next paint needs is drawn again.
    QPixmapCache::clear();
    // Comes after the owners and the pixmap cache have let go, so that their memory is among what
    // goes back.
    ReturnFreedMemory();
    ++releases_;
    if (observer_) {
        observer_(AllocatedBytes(), pictureBytes);
    }
}

TIdleRelease::Observer MemoryLogFromEnvironment() {
    const QByteArray path = qgetenv("LUMOSKOP_LOG_MEMORY");
    if (path.isEmpty()) {
        return {};
    }
    return [file = QFile::decodeName(path)](long long allocated, std::size_t pictures) {
        QFile log(file);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            log.write(QByteArray::number(allocated) + ' ' +
                      QByteArray::number(static_cast<qulonglong>(pictures)) + '\n');
        }
    };
}

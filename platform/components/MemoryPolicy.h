// What the program does with memory it keeps only to make the next picture quick: the owners
// that can give such storage back, and the idle release that asks them to once the program has
// not been used for a while. The allocator's own policy is set once, before Qt starts its
// threads (KeepFreedMemoryForReuse in RunTime, called by StartQt).
#pragma once

#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>

// Something that keeps storage for reuse (a window's screen bitmap, a picture store). Made, it
// is on the list the idle release goes through; gone, it is off it. User-interface thread only.
class TStorageOwner {
  public:
    TStorageOwner(const TStorageOwner&) = delete;
    TStorageOwner& operator=(const TStorageOwner&) = delete;

    // Gives back what it keeps beyond what it uses now.
    virtual void FitStorage() noexcept = 0;
    // The bytes it holds for pictures (shown, kept, prepared and their storage), which the memory
    // log reports beside the total.
    virtual std::size_t PictureBytes() const noexcept = 0;

  protected:
    TStorageOwner();
    virtual ~TStorageOwner();
};

// Once no event has reached program code for IdleMs, every owner's storage (FitStorage), Qt's
// pixmap cache and the free memory kept for the next picture go back to the system
// (ReturnFreedMemory): they make quick moves quick, and a window left open for hours holds only
// what it uses. The next event starts the wait again.
class TIdleRelease {
  public:
    static constexpr int kIdleMs = 3000;
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    // After each release: what the memory manager counts in use (AllocatedBytes) and what the
    // owners hold for pictures.
    using Observer = std::function<void(long long allocatedBytes, std::size_t pictureBytes)>;

    // The clock is the system's monotonic one unless given (tests move their own).
    explicit TIdleRelease(Clock clock = {});
    TIdleRelease(const TIdleRelease&) = delete;
    TIdleRelease& operator=(const TIdleRelease&) = delete;

    // The program is in use: the wait starts again. Cheap: the timer is started only when idle.
    void NoteActivity();
    // The timer's handler: releases when the clock says kIdleMs have passed since the last
    // activity, and waits for the rest otherwise; once released, nothing until the next activity.
    void Check();
    // How often the memory has gone back so far.
    int Releases() const { return releases_; }
    // True while it waits for the delay to pass.
    bool Waiting() const { return timer_.isActive(); }
    void SetObserver(Observer observer) { observer_ = std::move(observer); }

  private:
    void Release();

    Clock clock_;
    QTimer timer_;
    std::int64_t lastActivity_ = 0;
    bool released_ = false;  // since the last activity
    int releases_ = 0;
    Observer observer_;
};

// The observer that appends "allocated picture" as one line to the file the environment's
// LUMOSKOP_LOG_MEMORY names (the soak's view from outside); none when it names none.
TIdleRelease::Observer MemoryLogFromEnvironment();

// The one owner of every picture the viewer holds: the one on screen, the one just left, those
// prepared ahead, the one a display is waiting for, and the storage of one for reuse. Reads and
// decodes run on workers; their answers come back to the user-interface thread as queued events,
// and the latest request wins. A held picture stands in for its file only while the file is still
// the one read (device, inode, size, modification time; checked on a worker, as a stat of a hung
// share never returns) and the client size and display profile are those it was drawn for.
#pragma once

#include "platform/base/Graphics.h"
#include "platform/pictures/Jpeg.h"
#include "platform/system/FileSystem.h"
#include "platform/system/WorkerPool.h"

#include <QByteArray>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where a picture of the store stands.
enum class TPictureState {
    Loading,  // a worker reads and decodes it
    Ready,    // drawn, waiting to be shown (prepared, kept, or arrived for the display)
    Shown,    // its pixels are on screen, as drawn
    Altered,  // its pixels are on screen, changed since (a transform) or drawn only in part
    Spare,    // storage for the next load
};

// How a load ended.
enum class TLoadOutcome { Prepared, Failed, Abandoned };

// A picture with what tells whether it may stand in for its file: the full path, the identity of
// the file read, and the client size (screen pixels) and display profile it was drawn for.
struct TStoredPicture {
    QByteArray name;  // as the list names it, for error texts
    QByteArray path;
    FileIdentity identity;
    int clientWidth = 0;
    int clientHeight = 0;
    TPictureState state = TPictureState::Spare;
    TJPEGImage jpeg;  // the file's bytes and header
    TBitmap bitmap;   // the picture fitted and drawn for the client size

    // The bytes held: the bitmap's storage and the file's data.
    std::size_t Bytes() const noexcept { return bitmap.StorageBytes() + jpeg.DataBytes(); }
};

// The answer to a display request, handed to the window on its own thread.
struct TDelivery {
    std::uint64_t request = 0;
    TLoadOutcome outcome = TLoadOutcome::Abandoned;
    // Failed: the error, raised as the display would raise it.
    std::exception_ptr error;
    // A picture is there to put on screen (PutOnScreen): always when prepared, and when a decode
    // failed after its bitmap was sized (drawn as far as it went, the rest black).
    bool drawn = false;
};

class TPictureStore : public QObject {
  public:
    // deliver gets the answer to the latest display request (never one for a request superseded
    // or cancelled); header gets, for the latest request, the picture's width x height once its
    // header is read (the busy cursor's cue). Both run on the user-interface thread through the
    // dispatch point, so what they raise is shown in the error box.
    TPictureStore(std::function<void(const TDelivery&)> deliver,
                  std::function<void(std::uint64_t request, std::int64_t pixels)> header);
    // Abandons every load; workers stuck in a read are left behind.
    ~TPictureStore() override;
    TPictureStore(const TPictureStore&) = delete;
    TPictureStore& operator=(const TPictureStore&) = delete;

    // False when the environment variable LUMOSKOP_NO_DECODE_AHEAD is set: nothing is prepared or
    // kept.
    bool Enabled() const { return enabled_; }
    // Turns preparing and keeping on or off (off drops what is held); the benchmark compares both.
    void SetEnabled(bool enabled);
    // The cores beyond the window's for preparing ahead: one picture each (PicturesAhead). The
    // usable cores less one, at least one, unless set.
    int AheadCores() const { return aheadCores_; }
    void SetAheadCores(int cores) { aheadCores_ = std::max(cores, 1); }

    // The ICC profile of the display the pictures are drawn for (empty: sRGB). A different one
    // lets every held picture go, as they were drawn for the one before, and a load the latest
    // request waits for is drawn for it (Retarget).
    void SetDisplayProfile(const QByteArray& profile);

    // The client size changed while the latest request waits: its load keeps the file's bytes
    // read so far and its read going, and draws for the new size (a drawing under way stops and
    // starts again). What is answered otherwise carries the size it was drawn for.
    void Retarget(int clientWidth, int clientHeight);

    // stalled gets, once for each drive, the folder of a picture whose load waits behind reads
    // of that drive that were abandoned and have not come back: the drive does not answer. It
    // runs on the user-interface thread through the dispatch point, so what it raises is shown.
    void SetOnStalled(std::function<void(const QByteArray& folder)> stalled) {
        stalled_ = std::move(stalled);
    }
    // How long an abandoned load must have been away before a load waiting behind it counts as
    // stalled: three seconds, far beyond a slow drive's chunk or a decode's next row, even in a
    // sanitizer build (tests set 0).
    void SetStalledAfter(std::chrono::milliseconds after) { stalledAfter_ = after; }

    // Asks for the picture of the file name (of the current directory) fitted to a client area of
    // clientWidth x clientHeight screen pixels, superseding the request before: a held picture
    // that still stands for the file answers at once, a preparation of it running is waited for,
    // anything else is loaded on a worker ahead of every preparation (the preparations of other
    // files are abandoned: they would compete with it). Returns the request's number.
    std::uint64_t Request(const QByteArray& name, int clientWidth, int clientHeight);
    // The latest request is no longer wanted: its load stops at its next chunk or row and it is
    // never answered.
    void Cancel();
    // True while the latest request has not been answered.
    bool Waiting() const { return request_ != nullptr; }
    // The picture the latest request waits for has this width x height (0 while unknown).
    std::int64_t WaitingPixels() const;

    // Puts the answered picture on screen, no copy: it changes places with the screen's pixels.
    // The picture left is kept for a step back when it still shows its file as drawn (no
    // transform changed the screen bitmap since), else its storage is kept for reuse.
    void PutOnScreen(TBitmap& screen);
    // The client size of the answered picture (what its bitmap was fitted for).
    int ArrivedClientWidth() const;
    int ArrivedClientHeight() const;

    // Starts preparing the files names of the current directory, in this order, for this client
    // size on workers (as many at once as the pool has workers), abandoning every other
    // preparation. A picture already prepared, being prepared, kept, or being loaded for the
    // display is not prepared again.
    void Prepare(const std::vector<QByteArray>& names, int clientWidth, int clientHeight);
    void Prepare(const QByteArray& name, int clientWidth, int clientHeight) {
        Prepare(std::vector<QByteArray>{name}, clientWidth, clientHeight);
    }

    // Abandons the preparations and the waiting request, and lets every held picture go, the one
    // on screen included; the storage of one stays for reuse (the return to browse mode).
    void DropPictures();

    // Gives back storage kept only for reuse: the spare goes, and the bitmaps of ready pictures
    // keep only what their size needs. Called when the program has been idle.
    void FitStorage() noexcept;
    // The bytes held for pictures, the one on screen not counted (its pixels are the screen
    // bitmap's), each with its file's data; loads still running are not counted.
    std::size_t HeldBytes() const noexcept;

    // A picture to load into, with the storage of one the store is done with when there is one.
    std::unique_ptr<TStoredPicture> Blank();
    // Keeps the picture the screen has just left, drawn as it was shown, so that a step back can
    // take it; the picture kept before becomes storage for reuse. One drawn for another display
    // profile than the current one only gives its storage.
    void Keep(std::unique_ptr<TStoredPicture> left);
    // Takes back a picture the store is done with: its storage serves the next load.
    void Recycle(std::unique_ptr<TStoredPicture> used);

    // Blocks until the preparations running have finished; they stay to be taken. (The tests use
    // it to change a file after it has been read.)
    void WaitUntilPrepared();
    // True while the load the latest request waits for is held back behind abandoned reads that
    // have not come back (tests).
    bool LoadHeld() const;
    // Blocks until the load the latest request waits for has finished; its answer is posted but
    // not yet delivered (the tests use it to change the window before it arrives).
    void WaitUntilLoaded();
    // The files being prepared, or prepared and not yet taken, as full paths, in their order.
    std::vector<QByteArray> PreparedPaths() const;
    // The first of them; empty when none.
    QByteArray PreparedPath() const;
    // The file of the kept picture as a full path; empty when none.
    QByteArray KeptPath() const;
    // How many prepared and kept pictures requests have been answered with (tests, benchmark).
    int TakenPrepared() const { return takenPrepared_; }
    int TakenKept() const { return takenKept_; }
    // How many loads for requests have started on a worker (tests, benchmark).
    int LoadsStarted() const { return loadsStarted_; }
    // How many preparations have been handed to a worker (tests).
    int PreparationsStarted() const { return preparationsStarted_; }

    struct Slot;
    struct Mailbox;

    // The worker's side: posted back to the store's thread.
    void HeaderRead(const std::shared_ptr<Slot>& slot);
    void Finished(const std::shared_ptr<Slot>& slot);
    void Checked(std::uint64_t request, bool same);

  private:
    struct Wanted;
    // A load for the latest request; read, when given, holds the file's bytes already.
    void StartLoad(std::unique_ptr<TStoredPicture> read = nullptr);
    TTaskPlace PlaceOf(const QByteArray& path);
    void NoteStalled(const TWorkerPool& pool, const TTaskPlace& place);
    void Check(std::unique_ptr<TStoredPicture> candidate, bool kept);
    void Deliver(TLoadOutcome outcome, std::exception_ptr error, bool drawn);
    void AbandonPreparations();
    void AbandonSlot(const std::shared_ptr<Slot>& slot);

    std::function<void(const TDelivery&)> deliver_;
    std::function<void(std::uint64_t, std::int64_t)> header_;
    std::function<void(const QByteArray&)> stalled_;
    std::chrono::milliseconds stalledAfter_{3000};
    std::vector<std::uint64_t> toldStalled_;  // the drives the user has been told of
    QByteArray placeFolder_;                  // the folder whose file system is known
    std::uint64_t placeFileSystem_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    bool enabled_;
    int aheadCores_;
    QByteArray displayProfile_;
    std::uint64_t requests_ = 0;
    std::unique_ptr<Wanted> request_;  // the latest request, while unanswered

    // The preparations, in their order, each with the pool's task that runs it.
    std::vector<std::shared_ptr<Slot>> prepared_;

    std::unique_ptr<TStoredPicture> arrived_;  // the answer, until put on screen
    bool arrivedWhole_ = false;                // drawn without error
    std::unique_ptr<TStoredPicture> shown_;    // its bitmap holds the screen's old storage
    std::uint64_t shownChanges_ = 0;           // the screen bitmap's change count once shown
    std::unique_ptr<TStoredPicture> kept_;
    std::unique_ptr<TStoredPicture> spare_;
    int takenPrepared_ = 0;
    int takenKept_ = 0;
    int loadsStarted_ = 0;
    int preparationsStarted_ = 0;

    // Last, so that they end before the pictures go: their workers hold their own slots.
    TWorkerPool loads_;
    TWorkerPool checks_;
};

// Decoding ahead: while the user looks at one picture, the one the next display will most likely
// ask for is decoded on a worker thread into a bitmap of its own, so that the display can take
// its pixels instead of reading and decoding the file. The worker touches no control; the display
// itself stays on the user-interface thread and decodes as always whenever the preparation does
// not fit or failed, so that every error still arises there.
#pragma once

#include "platform/FileSystem.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

#include <QByteArray>
#include <memory>

class QThread;

// The display's drawing step for a picture in a client area (its fit rule and its draw). It runs
// on the worker, so it may touch no control.
using TDrawFitted = void (*)(TJPEGImage& jpeg, int clientWidth, int clientHeight, TBitmap& bitmap);

// A finished preparation: the file's bytes and header, and the picture drawn as the display
// draws it.
struct TPreparedPicture {
    TJPEGImage jpeg;
    TBitmap bitmap;
};

// One picture ahead at a time. Create, use and destroy on the user-interface thread.
class TDecodeAhead {
  public:
    explicit TDecodeAhead(TDrawFitted draw);
    // Abandons the preparation and waits for the worker.
    ~TDecodeAhead();
    TDecodeAhead(const TDecodeAhead&) = delete;
    TDecodeAhead& operator=(const TDecodeAhead&) = delete;

    // False when the environment variable LUMOSKOP_NO_DECODE_AHEAD is set: nothing is prepared.
    bool Enabled() const { return enabled_; }
    // Turns decoding ahead on or off (off drops the preparation); the benchmark compares both.
    void SetEnabled(bool enabled);

    // Starts preparing the file name of the current directory for a client area of clientWidth x
    // clientHeight on a batch thread, abandoning any other preparation. Nothing happens when that
    // preparation exists already.
    void Prepare(const QByteArray& name, int clientWidth, int clientHeight);

    // The preparation of name for this client size, when it succeeded and the file is still the
    // one it read (device, inode, size and modification time, one stat); waits for it while it
    // runs. Any other preparation is abandoned. A failed preparation gives nothing and raises
    // nothing: the display then reads and decodes the file itself.
    std::unique_ptr<TPreparedPicture> Take(const QByteArray& name, int clientWidth,
                                           int clientHeight);

    // Waits until the running preparation has finished; it stays to be taken. (The tests use it
    // to change a file after it has been read.)
    void WaitUntilPrepared();

    // Takes back a picture the display is done with: the next preparation reuses its bitmap's
    // and its file's storage (fresh pages cost more than the copy they save).
    void Recycle(std::unique_ptr<TPreparedPicture> used);

    // Abandons the preparation (stopping its decode at the next row) and frees it and the
    // picture kept for reuse.
    void Discard();

    // The file being prepared, or prepared and not yet taken, as a full path; empty when none.
    QByteArray PreparedPath() const;
    // How many preparations Take has handed out (for the tests and the benchmark).
    int TakenCount() const { return taken_; }

  private:
    struct Job;
    // Waits until the worker has finished with the job.
    void Join();

    TDrawFitted draw_;
    bool enabled_;
    std::unique_ptr<Job> job_;
    std::unique_ptr<QThread> worker_;
    std::unique_ptr<TPreparedPicture> spare_;
    int taken_ = 0;
};

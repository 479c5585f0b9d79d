// The pictures held beside the one on screen, so that a move shows its picture without reading and
// decoding the file: the picture just left, kept as the display drew it, and the one the next move
// will most likely ask for, decoded ahead on a worker thread into a bitmap of its own. The worker
// touches no control. A held picture stands in for its file only while the file is still the one
// read (device, inode, size, modification time) and the client size is the one it was drawn for;
// otherwise the display reads and decodes the file itself, so every error still arises there.
#pragma once

#include "platform/FileSystem.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A picture with what tells whether it may stand in for its file: the full path, the identity of
// the file read, and the client size its bitmap was drawn for.
struct TPreparedPicture {
    QByteArray path;
    FileIdentity identity;
    int clientWidth = 0;
    int clientHeight = 0;
    TJPEGImage jpeg;  // the file's bytes and header
    TBitmap bitmap;   // the picture fitted and drawn for the client size

    // The bytes held: the bitmap's storage and the file's data.
    std::size_t Bytes() const noexcept { return bitmap.StorageBytes() + jpeg.DataBytes(); }
};

// The file name of the current directory as a full path (names that are one already stay).
QByteArray FullPath(const QByteArray& name);

// One picture kept, up to two prepared one after the other on one worker, and one picture's
// storage for reuse. Create, use and destroy on the user-interface thread.
class TDecodeAhead {
  public:
    TDecodeAhead();
    // Abandons the preparation and waits for the worker.
    ~TDecodeAhead();
    TDecodeAhead(const TDecodeAhead&) = delete;
    TDecodeAhead& operator=(const TDecodeAhead&) = delete;

    // False when the environment variable LUMOSKOP_NO_DECODE_AHEAD is set: nothing is prepared or
    // kept.
    bool Enabled() const { return enabled_; }
    // Turns decoding ahead on or off (off drops what is held); the benchmark compares both.
    void SetEnabled(bool enabled);

    // The ICC profile of the display the pictures are drawn for (empty: sRGB). A different one
    // lets every held picture go, as they were drawn for the one before.
    void SetDisplayProfile(const QByteArray& profile);

    // Starts preparing the files names of the current directory, in this order (at most two), for
    // a client area of clientWidth x clientHeight on a batch thread, abandoning every other
    // preparation. A picture already prepared, or being prepared, or kept is not prepared again.
    void Prepare(const std::vector<QByteArray>& names, int clientWidth, int clientHeight);
    void Prepare(const QByteArray& name, int clientWidth, int clientHeight) {
        Prepare(std::vector<QByteArray>{name}, clientWidth, clientHeight);
    }

    // The kept or prepared picture of name for this client size, drawn, when its file is still the
    // one it read (one stat); waits for a running preparation of it. A preparation of another
    // picture is abandoned; a failed one gives nothing and raises nothing: the display then reads
    // and decodes the file itself.
    std::unique_ptr<TPreparedPicture> Take(const QByteArray& name, int clientWidth,
                                           int clientHeight);
    // What Take would wait for: the width x height of the picture its running preparation decodes
    // (INT64_MAX while its header is still unread), 0 when Take would not wait.
    std::int64_t PendingPixels(const QByteArray& name, int clientWidth, int clientHeight) const;

    // A picture to load into, with the storage of one the display is done with when there is one.
    std::unique_ptr<TPreparedPicture> Blank();
    // Keeps the picture the screen has just left, drawn as it was shown, so that a step back can
    // take it; the picture kept before becomes storage for reuse. One drawn for another display
    // profile than the current one only gives its storage.
    void Keep(std::unique_ptr<TPreparedPicture> left);
    // Takes back a picture the display is done with: its bitmap's and its file's storage serve the
    // next preparation or load (fresh pages cost more than the copy they save).
    void Recycle(std::unique_ptr<TPreparedPicture> used);

    // Waits until the running preparation has finished; it stays to be taken. (The tests use it
    // to change a file after it has been read.)
    void WaitUntilPrepared();

    // Abandons the preparation (stopping its decode at the next row) and lets every picture go;
    // the storage of one stays for reuse (the return to browse mode, which prepares anew).
    void DropPictures();
    // The same, and frees that storage too.
    void Discard();

    // Gives back storage kept only for reuse: the spare goes, and the bitmaps of the kept picture
    // and of finished preparations keep only what their size needs. What the worker still
    // draws into is left alone. Called when the program has been idle.
    void FitStorage() noexcept;
    // The bytes held for pictures: the kept one, the finished preparations and the storage for
    // reuse, each with its file's data (a preparation still running is not counted).
    std::size_t HeldBytes() const noexcept;

    // The files being prepared, or prepared and not yet taken, as full paths, in their order.
    std::vector<QByteArray> PreparedPaths() const;
    // The first of them; empty when none.
    QByteArray PreparedPath() const;
    // The file of the kept picture as a full path; empty when none.
    QByteArray KeptPath() const;
    // How many prepared and kept pictures Take has handed out (for the tests and the benchmark).
    int TakenPrepared() const { return takenPrepared_; }
    int TakenKept() const { return takenKept_; }

  private:
    struct Item;
    struct Job;
    // The job's item for this path and size that has not been taken, or nullptr.
    Item* Find(const QByteArray& path, int clientWidth, int clientHeight) const;
    // Stops the preparation, waits for the worker and takes back its storage.
    void Abandon();

    bool enabled_;
    QByteArray displayProfile_;
    std::unique_ptr<Job> job_;
    std::unique_ptr<TPreparedPicture> kept_;
    std::unique_ptr<TPreparedPicture> spare_;
    int takenPrepared_ = 0;
    int takenKept_ = 0;
};

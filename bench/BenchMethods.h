// The ways of showing one picture that the benchmark compares, the transform fixture, and the
// window that the navigate and slow sections drive in a child process, with the clock of its
// events.
#pragma once

#include "bench/Measure.h"

#include "platform/base/Graphics.h"
#include "platform/components/Application.h"
#include "platform/pictures/ColourManagement.h"
#include "platform/pictures/JpegTags.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Methods {
  public:
    // Fits the picture at path into a cw x ch client area, as the display does.
    Methods(const QString& path, int cw, int ch);

    // The program's own path: TJPEGImage load from file and the display's DrawPicture into the
    // display bitmap.
    void Display();
    // The same with a display bitmap of its own per call: what reusing the storage saves.
    void DisplayFreshBitmap();
    // The limit: a plain full decode with the same settings into a buffer allocated and touched
    // by the first call (the warm-up round).
    void Bare();
    // Full decode into a fresh full-size buffer, then nearest-neighbour scaling to the upright
    // picture as its EXIF orientation says, and the scaled pixels converted from an embedded
    // profile to sRGB with the program's transform.
    void Naive();
    // Qt's reader (allocation limit lifted, turned as the EXIF orientation says), QImage::scaled
    // with FastTransformation, and the scaled pixels converted to sRGB when Qt reads a profile.
    void Qt();
    // Stops the program unless Display and Naive give the same bytes.
    void CheckHonesty();

  private:
    QByteArray path_;
    int width_ = 0, height_ = 0;              // the picture, upright
    int storedWidth_ = 0, storedHeight_ = 0;  // as stored
    TOrientation orientation_;
    std::shared_ptr<const TColourTransform> transform_;  // null: no conversion
    int fitWidth_ = 0, fitHeight_ = 0;
    bool grey_ = false;
    TBitmap bitmap_;
    std::vector<std::uint8_t> bareBuffer_;
    std::vector<std::uint8_t> naiveResult_;
    QImage qtResult_;
};

// Stops the program unless the pictures at the two paths decode to the same pixels (libjpeg's
// plain decode, tags left aside): a tagged fixture must differ from its untagged one in the tag
// only.
void CheckSamePixels(const QString& path, const QString& otherPath);

class TransformBench {
  public:
    TransformBench(int width, int height);
    void Keep(QImage image) { result_ = std::move(image); }
    TBitmap bitmap;
    QImage image;  // the same pixels, 24 bits blue-green-red

  private:
    QImage result_;
};

// The application of a navigate or slow child: notes where every event that the window's thread
// handles begins and ends, so that a move is timed until the event that put its picture on
// screen (the arrival's swap, caption and paint) has returned, with the event loop running as
// it runs on a desktop.
class EventClock : public QApplication {
  public:
    EventClock(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Runs the event loop until done holds after an event (checked first at once); returns the
    // milliseconds on clock at the end of that event, or -1 when timeoutMs (0: none) passed
    // first.
    double RunUntil(const std::function<bool()>& done, const QElapsedTimer& clock,
                    int timeoutMs = 0);
    // Where the event that ended the last RunUntil began and ended on its clock (the time of the
    // first check, both, when done held at once).
    double EndingEventStart() const { return endingStart_; }
    double EndingEventEnd() const { return endingEnd_; }
    // The longest event of the last RunUntil before the one that ended it, in milliseconds: the
    // window's own work that held its thread.
    double LongestEvent() const { return longest_; }

  private:
    int depth_ = 0;
    const QElapsedTimer* clock_ = nullptr;
    const std::function<bool()>* done_ = nullptr;
    double eventStart_ = 0;
    double endingStart_ = -1;
    double endingEnd_ = -1;
    double longest_ = 0;
};

// The child's event clock (the running application).
EventClock& Events();

// What every navigate and slow child does first, before its application exists: it runs on the
// cores the benchmark was started on (the parent pins itself to one of them) and draws on the
// offscreen platform.
void PrepareWindowChild();

// The window of a navigate or slow child: TImageForm on the offscreen platform at 1920 x 1080
// window units, shown, in folder; any error box ends the run. Needs the EventClock.
class BenchWindow {
  public:
    explicit BenchWindow(const QByteArray& folder);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

  private:
    TApplication application_;
    std::unique_ptr<MessagePresenter> presenter_;
};

// Milliseconds on clock.
double Since(const QElapsedTimer& clock);
// A person looking while the event loop runs, so that the workers' answers and the program's
// idle work (its free memory going back after 3 s) happen as they do on a desktop.
void Look(int ms);
// Runs the event loop until no display is awaited any more: the picture asked for is on screen.
// Returns the milliseconds on clock at the end of the event that showed it.
double ShownAfter(const QElapsedTimer& clock);
// Shows the picture at index as a double-click does, from browse mode, and waits until it is on
// screen.
void ShowFirst(int index);
// Stops the run unless the window is at index of the list with that picture's caption (in show
// mode).
void Expect(int index);

// The slow section's rows: each move in a child of its own on a drive that delivers rate bytes a
// second, decoding ahead on ("ahead") and off ("today"), interleaved.
//   escape  Escape intoMs into the load that End started from the first picture: to browse mode
//           (extra: until the window has painted browse mode)
//   left    Left intoMs into End's load: to the picture before the last on screen (alone: that
//           picture read through the drive and decoded by itself, on the window's thread)
//   stall   the longest gap between the ticks of a 5 ms timer on the window's thread during
//           End's load, the arrival's own event left out (extra: End to the picture on screen;
//           arrival: the event that swapped the picture in, wrote the caption and painted;
//           longest: the longest event before it, the window's own work in a gap, where the
//           rest of a gap is the thread waiting for a core)
struct SlowRow {
    QString fixture;
    QString move;
    int intoMs = 0;        // into End's load (escape, left)
    int pauseMs = 0;       // the look at the first picture before End
    double rate = 0;       // bytes a second
    qint64 fileBytes = 0;  // of the picture End shows
    double scale = 1;      // the window's device pixel ratio
    int deviceWidth = 0, deviceHeight = 0;
    Stats ahead{}, today{};  // the row's figure
    Stats aheadExtra{}, todayExtra{};
    Stats aheadArrival{}, todayArrival{};
    Stats aheadLongest{}, todayLongest{};
    Stats alone{};
    double peakMb = 0;
    int taken = 0;  // displays that took a prepared or kept picture, decoding ahead on
    int moves = 0;  // measured moves with decoding ahead on
};

// The slow rate of the section: 1 MB a second.
constexpr double kSlowRate = 1e6;
// How far into End's load Escape and Left come.
constexpr int kSlowIntoMs = 300;

// Mounts a folder of eight copies of first and second (made when missing) through the slow
// drive (tests/e2e/slowfs.py, or LUMOSKOP_SLOWFS naming another), runs each move in a child
// (self is the benchmark program) for rounds measured rounds after a warm-up, and unmounts.
std::vector<SlowRow> RunSlow(const char* self, const QString& fixture, const QString& first,
                             const QString& second, int rounds);
// The child: "--slow-child FOLDER MOVE ROUNDS"; prints its figures.
int RunSlowChild(int argc, char** argv);

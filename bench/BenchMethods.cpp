/*
 * Times several ways of turning a JPEG into a screen-sized picture, and the event handling of a
 * window that shows such pictures. The Methods constructor fixes the sizes, orientation and colour
 * transform that its decoding methods share, and CheckHonesty compares two of their results byte
 * for byte. EventClock wraps event delivery: RunUntil sets a condition and a clock, and notify
 * tests the condition after each outermost event. The window helpers at the end act on the global
 * ImageForm, so they need a live BenchWindow and an EventClock as the application.
 */
#include "bench/BenchMethods.h"

#include "bench/Cores.h"

#include "ImageWin/ImageWin.h"
#include "platform/base/FitRule.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/PictureDraw.h"
#include "platform/system/FileSystem.h"
#include "support/JpegFixtures.h"

#include <sched.h>

#include <QColorSpace>
#include <QEventLoop>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

Methods::Methods(const QString& path, int cw, int ch) : path_(path.toLocal8Bit()) {
    // Only the header and the tags here: the memory of a child that runs one method is that
    // method's own.
    TJPEGImage jpeg;
    const QByteArray data = ReadWholeFile(path_, kMaxPictureFileBytes);
    jpeg.LoadFromData(data);
    width_ = jpeg.Width();
    height_ = jpeg.Height();
    const TRect fit = FittedRect(width_, height_, cw, ch);
    fitWidth_ = fit.Width();
    fitHeight_ = fit.Height();
    // The callback hands back no buffer; the call is made for the stored size and component count.
    // These can differ from width_ and height_, which are upright: a transposed picture has its
    // sides swapped.
    FullDecode(data, true, [&](int width, int height, int components) {
        storedWidth_ = width;
        storedHeight_ = height;
        grey_ = components == 1;
        return nullptr;
    });
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    orientation_ = OrientationOf(ExifOrientation(bytes, size));
    // Depends on grey_, so it has to come after the callback above has set it.
    transform_ = ColourTransformFor(EmbeddedIccProfile(bytes, size),
                                    grey_ ? TPixelLayout::Grey : TPixelLayout::Bgr, QByteArray());
}

void Methods::Display() {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path_);
    DrawPicture(jpeg, Rect(0, 0, fitWidth_, fitHeight_), bitmap_);
}

// Starts from an empty bitmap on every call, whereas Display draws again into bitmap_, which stays
// from one call to the next.
void Methods::DisplayFreshBitmap() {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path_);
    TBitmap fresh;
    DrawPicture(jpeg, Rect(0, 0, fitWidth_, fitHeight_), fresh);
}

void Methods::Bare() {
    if (bareBuffer_.empty()) {
        // The upright sides give the right size even for a transposed picture, since swapping them
        // leaves the product unchanged. Filling with 1 writes to the whole buffer once, and later
        // calls reuse it.
        bareBuffer_.assign(static_cast<std::size_t>(width_) * height_ * (grey_ ? 1 : 3), 1);
    }
    const auto intoBuffer = [&](int, int, int) { return bareBuffer_.data(); };
    if (!FullDecode(ReadWholeFile(path_, kMaxPictureFileBytes), true, intoBuffer)) {
        std::fprintf(stderr, "bare decode failed\n");
        std::exit(1);
    }
}

// Decodes at full size, then picks one stored pixel for each target pixel and converts colours
// last, so only the fitted pixels go through the transform.
void Methods::Naive() {
    const QByteArray data = ReadWholeFile(path_, kMaxPictureFileBytes);
    const std::size_t components = grey_ ? 1 : 3;
    std::vector<std::uint8_t> full(static_cast<std::size_t>(storedWidth_) * storedHeight_ *
                                   components);
    if (!FullDecode(data, true, [&](int, int, int) { return full.data(); })) {
        std::fprintf(stderr, "naive decode failed\n");
        std::exit(1);
    }
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(fitWidth_) * fitHeight_ * 3);
    for (int dy = 0; dy < fitHeight_; ++dy) {
        // Takes the source row under the centre of the target row. With height_ 100 and fitHeight_
        // 40, dy 0 gives 100 / 80 = 1 and dy 39 gives 7900 / 80 = 98, so the result stays below
        // height_. The LL factors keep the product in 64 bits.
        const auto uy = static_cast<int>((2LL * dy + 1) * height_ / (2LL * fitHeight_));
        for (int dx = 0; dx < fitWidth_; ++dx) {
            const auto ux = static_cast<int>((2LL * dx + 1) * width_ / (2LL * fitWidth_));
            // The upright pixel (ux, uy) as stored.
            const int p = orientation_.transposed ? uy : ux;
            const int q = orientation_.transposed ? ux : uy;
            // Mirroring and flipping act on the stored axes, after any swap: in a mirrored row 600
            // wide, p 0 reads column 599.
            const auto sx =
                static_cast<std::size_t>(orientation_.mirrored ? storedWidth_ - 1 - p : p);
            const auto sy =
                static_cast<std::size_t>(orientation_.flipped ? storedHeight_ - 1 - q : q);
            const std::uint8_t* s = full.data() + (sy * storedWidth_ + sx) * components;
            std::uint8_t* t = scaled.data() + (static_cast<std::size_t>(dy) * fitWidth_ + dx) * 3;
            t[0] = s[0];
            // A grey pixel has one component, which is repeated to fill all three bytes.
            t[1] = s[components > 1 ? 1 : 0];
            t[2] = s[components > 1 ? 2 : 0];
        }
    }
    if (transform_ != nullptr) {
        ConvertInPlace(*transform_, scaled.data(), std::ptrdiff_t{fitWidth_} * 3, fitWidth_,
                       fitHeight_);
    }
    naiveResult_ = std::move(scaled);
}

void Methods::Qt() {
    QImageReader reader(QString::fromLocal8Bit(path_));
    // Zero lifts Qt's limit on image memory, which would otherwise make large pictures fail to
    // load.
    reader.setAllocationLimit(0);
    // Applies the orientation tag while reading, so the image is upright like the fitted size it
    // is scaled to.
    reader.setAutoTransform(true);
    const QImage full = reader.read();
    qtResult_ = full.scaled(fitWidth_, fitHeight_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QColorSpace embedded = qtResult_.colorSpace();
    if (embedded.isValid() && embedded != QColorSpace(QColorSpace::SRgb)) {
        qtResult_.convertToColorSpace(QColorSpace::SRgb);
    }
}

void Methods::CheckHonesty() {
    Display();
    Naive();
    for (int y = 0; y < fitHeight_; ++y) {
        // Compared row by row because naiveResult_ is packed without padding, while the bitmap
        // gives out its rows one at a time. Exit code 2 means differing pixels; a failed decode
        // exits with 1.
        if (std::memcmp(bitmap_.ScanLine(y),
                        naiveResult_.data() + static_cast<std::size_t>(y) * fitWidth_ * 3,
                        static_cast<std::size_t>(fitWidth_) * 3) != 0) {
            std::fprintf(stderr, "display and naive differ in row %d of %s\n", y,
                         path_.constData());
            std::exit(2);
        }
    }
}

void CheckSamePixels(const QString& path, const QString& otherPath) {
    std::vector<std::uint8_t> pixels[2];
    const QString paths[2] = {path, otherPath};
    for (int i = 0; i < 2; ++i) {
        const auto into = [&](int width, int height, int components) {
            pixels[i].resize(static_cast<std::size_t>(width) * height * components);
            return pixels[i].data();
        };
        if (!FullDecode(ReadWholeFile(paths[i].toLocal8Bit(), kMaxPictureFileBytes), true, into)) {
            std::fprintf(stderr, "cannot decode %s\n", qPrintable(paths[i]));
            std::exit(1);
        }
    }
    if (pixels[0] != pixels[1]) {
        std::fprintf(stderr, "%s and %s hold different pixels\n", qPrintable(path),
                     qPrintable(otherPath));
        std::exit(2);
    }
}

// Fills the bitmap and the image with the same bytes. The fixed seed gives the same noise on every
// run, and copying by rows allows each to have its own row stride.
TransformBench::TransformBench(int width, int height)
    : image(width, height, QImage::Format_BGR888) {
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    std::mt19937 rng(11);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            row[x] = static_cast<std::uint8_t>(rng());
        }
        std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width) * 3);
    }
}

EventClock::EventClock(int& argc, char** argv) : QApplication(argc, argv) {}

bool EventClock::notify(QObject* receiver, QEvent* event) {
    // Only the window's thread and its outermost events: a paint sent inside an event is part
    // of that event.
    if (QThread::currentThread() != thread()) {
        return QApplication::notify(receiver, event);
    }
    if (depth_ == 0 && clock_ != nullptr) {
        eventStart_ = Since(*clock_);
    }
    ++depth_;
    bool result = false;
    // An exception must still lower depth_; otherwise it would never return to 0 and no later
    // event would count as outermost.
    try {
        result = QApplication::notify(receiver, event);
    } catch (...) {
        --depth_;
        throw;
    }
    --depth_;
    if (depth_ == 0 && done_ != nullptr) {
        // Read before the condition is tested, so the cost of the test is not counted in the
        // event.
        const double end = Since(*clock_);
        if ((*done_)()) {
            endingStart_ = eventStart_;
            endingEnd_ = end;
            // Clearing done_ is the signal that ends the loop in RunUntil. The ending event is
            // kept apart and does not enter longest_.
            done_ = nullptr;
        } else {
            longest_ = std::max(longest_, end - eventStart_);
        }
    }
    return result;
}

// Returns the milliseconds on the clock at the end of the event that met the condition, or -1 if
// the limit ran out first. A timeoutMs of 0 or less sets no limit. Call it outside any event on
// the window's thread, because notify tests the condition only when depth_ is back at 0.
double EventClock::RunUntil(const std::function<bool()>& done, const QElapsedTimer& clock,
                            int timeoutMs) {
    clock_ = &clock;
    longest_ = 0;
    // A condition that already holds needs no event, and waiting for one might block.
    if (done()) {
        endingStart_ = endingEnd_ = Since(clock);
        clock_ = nullptr;
        return endingEnd_;
    }
    bool late = false;
    QTimer limit;
    if (timeoutMs > 0) {
        limit.setSingleShot(true);
        // The timer's own event also wakes the blocking processEvents below, so the loop gets to
        // see late.
        QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
        limit.start(timeoutMs);
    }
    done_ = &done;
    while (done_ != nullptr && !late) {
        processEvents(QEventLoop::WaitForMoreEvents);
    }
    const bool met = done_ == nullptr;
    done_ = nullptr;
    clock_ = nullptr;
    return met ? endingEnd_ : -1;
}

EventClock& Events() {
    return *static_cast<EventClock*>(QCoreApplication::instance());
}

// Call this before the application object is built, as Qt chooses its platform plugin then.
void PrepareWindowChild() {
    RunOnStartCores();
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

namespace {

// Any error box would wait for a click that never comes: the run stops instead.
class FailingPresenter : public MessagePresenter {
  public:
    void ShowError(const QString&, const QString& text) override {
        std::fprintf(stderr, "bench window: error box: %s\n", qPrintable(text));
        std::exit(1);
    }
    void ShowMessage(const QString&, const QString& text) override { ShowError({}, text); }
};

}  // namespace

BenchWindow::BenchWindow(const QByteArray& folder)
    : presenter_(std::make_unique<FailingPresenter>()) {
    // The presenter is in place before the form exists, so an error box raised while building it
    // already stops the run.
    application_.SetPresenter(presenter_.get());
    ChangeDirectory(folder);
    ImageForm = new TImageForm();
    ImageForm->show();
    ImageForm->resize(1920, 1080);
    // Handles the events pending from show and resize now, so they do not fall into a later
    // measurement.
    QCoreApplication::processEvents();
}

BenchWindow::~BenchWindow() {
    delete ImageForm;
    ImageForm = nullptr;
}

double Since(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Keeps handling events while it waits, unlike a sleep. With zero or less it returns without
// handling any.
void Look(int ms) {
    if (ms <= 0) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Start the clock before the action that changes the picture, so that the result includes the
// action itself.
double ShownAfter(const QElapsedTimer& clock) {
    return Events().RunUntil([] { return !ImageForm->DisplayAwaited(); }, clock);
}

void ShowFirst(int index) {
    ImageForm->FileListBox1->SetItemIndex(index);
    ImageForm->FileListBox1DblClick(nullptr);
    QElapsedTimer clock;
    clock.start();
    ShownAfter(clock);
    Expect(index);
}

void Expect(int index) {
    // The index counts from 0 and the caption from 1: index 4 needs "Bild 5 von". The trailing
    // word keeps "Bild 1" from matching "Bild 12".
    const QString caption = QStringLiteral("Bild %1 von").arg(index + 1);
    if (CurrentIndex != index || !ImageForm->Image1->Visible() ||
        !ImageForm->Caption().contains(caption)) {
        std::fprintf(stderr, "bench window: at %d (%s), expected %d\n", CurrentIndex,
                     qPrintable(ImageForm->Caption()), index);
        std::exit(1);
    }
}

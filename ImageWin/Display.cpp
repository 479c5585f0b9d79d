// The picture display (Anzeigen): the one step every move takes to show a picture, from the file
// or the picture held for it, to the caption and the preparation of the next one.
#include "ImageWin/ImageWin.h"

#include "platform/Application.h"
#include "platform/Checked.h"
#include "platform/Dispatch.h"
#include "platform/DisplayProfile.h"
#include "platform/FileSystem.h"

#include <optional>
#include <utility>

namespace {

// While ShowCurrent handles the input that waited for a display: the number of message boxes open
// then. Input handled inside a box opened meanwhile (a tick behind a message) is not deferred.
std::optional<int> collectingAt;
// The move whose picture is to be shown when the waiting input has been handled.
std::optional<TMove> deferred;

// Pictures from this size on take long enough to decode (tens of milliseconds and up, a second
// for a progressive or CMYK camera picture on a small machine) that the display shows the busy
// cursor while they are drawn or waited for.
constexpr std::int64_t kBusyCursorPixels = std::int64_t{4} << 20;

// The busy cursor for work on a picture of this many pixels, or none for a small one.
std::optional<TBusyCursor> BusyCursorFor(std::int64_t pixels) {
    if (pixels >= kBusyCursorPixels) {
        return std::optional<TBusyCursor>(std::in_place);
    }
    return std::nullopt;
}

}  // namespace

void TImageForm::FitStorage() noexcept {
    Image1->Picture().Bitmap().FitStorage();
    Image1->FitStorage();  // in browse mode
    Ahead->FitStorage();
}

std::size_t TImageForm::PictureBytes() const noexcept {
    const auto* screen = dynamic_cast<const TBitmap*>(Image1->Picture().Graphic());
    return (screen ? screen->StorageBytes() : 0) + Image1->ScreenBytes() + Ahead->HeldBytes() +
           (shown_ ? shown_->Bytes() : 0);
}

void TImageForm::Anzeigen(std::int32_t index, TMove move) {
    const QByteArray name = FileListBox1->Item(index);
    // Pictures are fitted and drawn in screen pixels, so each lands on one of them.
    const int cw = DeviceClientWidth();
    const int ch = DeviceClientHeight();
    // Held pictures were drawn in the colours of one display profile; a new one (the window on
    // another screen, the calibration changed) lets them go.
    const QByteArray displayProfile = DisplayColourProfile(*this);
    Ahead->SetDisplayProfile(displayProfile);
    // A picture kept or decoded ahead from this very file for this client size stands in for
    // reading and decoding it; anything else (none, another file, a failed preparation) takes
    // the steps.
    std::unique_ptr<TPreparedPicture> picture;
    {
        const auto busy = BusyCursorFor(Ahead->PendingPixels(name, cw, ch));
        picture = Ahead->Take(name, cw, ch);
    }
    const bool drawn = picture != nullptr;
    if (!drawn) {
        picture = Ahead->Blank();
        picture->jpeg.SetDisplayProfile(displayProfile);
        picture->jpeg.LoadFromFile(name, &picture->identity);
        picture->path = FullPath(name);
    }
    const TRect destination = FittedRect(picture->jpeg.Width(), picture->jpeg.Height(), cw, ch);
    const bool draw = !drawn || picture->bitmap.Width() != destination.Width() ||
                      picture->bitmap.Height() != destination.Height();
    if (draw) {
        // Sized before it changes places with the screen's: a bitmap too large for the memory
        // left leaves the screen, its box and its caption as they were.
        picture->bitmap.SetSize(destination.Width(), destination.Height(), name);
    }
    // A turn leaves the box stretched to the turned picture's shape; a new picture drawn into
    // that box would be distorted, so every display shows its picture unstretched at the corner.
    PlacePictureBoxAtCorner();
    TBitmap& bitmap = Image1->Picture().Bitmap();
    bitmap.SetDevicePixelRatio(DevicePixelRatio());
    // The incoming pixels (or the storage they are drawn into) change places with the screen's,
    // no copy; the picture left behind is kept before anything can fail.
    bitmap.Assign(std::move(picture->bitmap));
    LeaveShownPicture(picture->bitmap);
    if (draw) {
        const auto busy =
            BusyCursorFor(std::int64_t{picture->jpeg.Width()} * picture->jpeg.Height());
        DrawPicture(picture->jpeg, destination, bitmap);
    }
    picture->clientWidth = cw;
    picture->clientHeight = ch;
    shown_ = std::move(picture);
    shownAsDrawn_ = true;
    const std::int32_t position = CheckedAdd<std::int32_t>(index, 1);
    SetCaption(DisplayFileName(name) + QStringLiteral(" (%1 x %2)").arg(Width()).arg(Height()) +
               QStringLiteral("        Bild %1 von %2").arg(position).arg(FileListBox1->Count()));
    // On screen before the next input is handled, so that picture and caption always agree.
    Image1->Repaint();
    PrepareAhead(move);
}

void ShowCurrent(TMove move) {
    deferred.reset();  // this display shows where every move so far has led
    ImageForm->Anzeigen(CurrentIndex, move);
    FollowWaitingInput();
}

void FollowWaitingInput() {
    for (;;) {
        const std::optional<int> outer = std::exchange(collectingAt, Application->OpenBoxes());
        Application->ProcessMessages();
        collectingAt = outer;
        if (!deferred) {
            return;
        }
        // Shown as its own move's display would be: an error is reported, and the input that
        // waited meanwhile is handled the same way.
        ShowDeferredPicture();
    }
}

bool DeferDisplay(TMove move) {
    if (!collectingAt || *collectingAt != Application->OpenBoxes()) {
        return false;
    }
    deferred = move;
    return true;
}

void ShowDeferredPicture() {
    if (deferred) {
        const TMove move = *deferred;
        deferred.reset();
        Dispatch([move] { ImageForm->Anzeigen(CurrentIndex, move); });
    }
}

void DropDeferredPicture() {
    deferred.reset();
}

void TImageForm::LeaveShownPicture(TBitmap& pixels) {
    std::unique_ptr<TPreparedPicture> left = std::move(shown_);
    if (!left) {
        pixels.Assign(TBitmap());  // nothing to keep: the storage goes
        return;
    }
    left->bitmap.Assign(std::move(pixels));
    if (shownAsDrawn_) {
        Ahead->Keep(std::move(left));
    } else {
        Ahead->Recycle(std::move(left));
    }
}

void TImageForm::DropHeldPictures() {
    Ahead->DropPictures();
    if (shown_) {
        Ahead->Recycle(std::move(shown_));
    }
}

// The picture display (Anzeigen): every move asks the picture store for its picture and returns;
// the picture arrives as an event, and only then do screen and caption change, together. What
// comes while a display is awaited is ordered here: a further move supersedes it, a command on
// the shown picture waits for it.
#include "ImageWin/ImageWin.h"

#include "platform/components/Application.h"
#include "platform/components/Dispatch.h"
#include "platform/system/Checked.h"
#include "platform/system/FileNames.h"

#include <algorithm>
#include <utility>

namespace {

// Pictures from this size on take long enough to decode (tens of milliseconds and up, a second
// for a progressive or CMYK camera picture on a small machine) that the busy cursor shows while
// they are awaited.
constexpr std::int64_t kBusyCursorPixels = std::int64_t{4} << 20;

}  // namespace

void TImageForm::FitStorage() noexcept {
    if (DisplayAwaited()) {
        return;  // a slow load is no pause: what it brings needs the storage kept
    }
    Image1->Picture().Bitmap().FitStorage();
    Image1->FitStorage();  // in browse mode
    Pictures->FitStorage();
}

std::size_t TImageForm::PictureBytes() const noexcept {
    const auto* screen = dynamic_cast<const TBitmap*>(Image1->Picture().Graphic());
    return (screen ? screen->StorageBytes() : 0) + Image1->ScreenBytes() + Pictures->HeldBytes();
}

void TImageForm::Anzeigen(std::int32_t index, TPrepare move, bool startsShow) {
    TStep step;
    step.index = index;
    step.name = FileListBox1->Item(index);
    step.move = move;
    step.startsShow = startsShow;
    step.fromTick = move == TPrepare::ShowOrder && !startsShow;
    Ask(std::move(step));
}

void TImageForm::Ask(TStep step) {
    if (!DisplayAwaited()) {
        Start(std::move(step));
        return;
    }
    // A display whose load waits behind a read that has not come back (a drive that does not
    // answer) will not come: a move goes ahead of it, and of the moves waiting behind it, unless
    // a command waits for its picture.
    const bool commandWaits =
        std::any_of(waiting_.begin(), waiting_.end(),
                    [](const TStep& waiting) { return bool(waiting.command); });
    if (awaited_ && !commandWaits && Pictures->LoadHeld()) {
        step.startsShow = step.startsShow || awaited_->startsShow;
        for (const TStep& waiting : waiting_) {
            step.startsShow = step.startsShow || waiting.startsShow;
        }
        waiting_.clear();
        StartInsteadOfAwaited(std::move(step));
        return;
    }
    if (!waiting_.empty()) {
        // Not started yet: the newer move takes its place, unless a command waits for the
        // picture before it or a tick's display stands behind another tick's.
        TStep& last = waiting_.back();
        if (!last.command && !(last.fromTick && step.fromTick)) {
            step.startsShow = step.startsShow || last.startsShow;
            last = std::move(step);
        } else {
            waiting_.push_back(std::move(step));
        }
        return;
    }
    // Only the awaited display: the first move after a picture arrived abandons its load; a
    // further one lets it finish, so that pressing faster than pictures load still shows one on
    // the way. A tick never abandons a tick's display: the show shows every picture.
    if (!abandonedSinceShown_ && !(awaited_->fromTick && step.fromTick)) {
        step.startsShow = step.startsShow || awaited_->startsShow;
        StartInsteadOfAwaited(std::move(step));
        return;
    }
    waiting_.push_back(std::move(step));
}

void TImageForm::StartInsteadOfAwaited(TStep step) {
    awaited_.reset();
    busy_.reset();
    Pictures->Cancel();
    abandonedSinceShown_ = true;
    Start(std::move(step));
}

void TImageForm::Start(TStep step) {
    // Held pictures were drawn in the colours of one display profile; a new one (the window on
    // another screen, the calibration changed) lets them go.
    Pictures->SetDisplayProfile(DisplayProfile());
    // Pictures are fitted and drawn in screen pixels, so each lands on one of them.
    step.request = Pictures->Request(step.name, DeviceClientWidth(), DeviceClientHeight());
    awaited_ = std::move(step);
    BusyWhenLarge(Pictures->WaitingPixels());
}

void TImageForm::HeaderRead(std::uint64_t request, std::int64_t pixels) {
    if (awaited_ && awaited_->request == request) {
        BusyWhenLarge(pixels);
    }
}

void TImageForm::BusyWhenLarge(std::int64_t pixels) {
    if (pixels >= kBusyCursorPixels && !busy_) {
        busy_ = std::make_unique<TBusyCursor>();
    }
}

void TImageForm::Arrived(const TDelivery& delivery) {
    if (!awaited_ || awaited_->request != delivery.request) {
        return;
    }
    TStep step = std::move(*awaited_);
    awaited_.reset();
    busy_.reset();
    if (delivery.drawn && (Pictures->ArrivedClientWidth() != DeviceClientWidth() ||
                           Pictures->ArrivedClientHeight() != DeviceClientHeight())) {
        Start(std::move(step));  // the window changed its size meanwhile: fitted anew
        return;
    }
    if (delivery.drawn) {
        // A turn leaves the box stretched to the turned picture's shape; a new picture drawn into
        // that box would be distorted, so every display shows its picture unstretched at the
        // corner.
        PlacePictureBoxAtCorner();
        TBitmap& bitmap = Image1->Picture().Bitmap();
        bitmap.SetDevicePixelRatio(DevicePixelRatio());
        Pictures->PutOnScreen(bitmap);
    }
    std::exception_ptr error = delivery.error;
    if (delivery.outcome == TLoadOutcome::Prepared) {
        abandonedSinceShown_ = false;
        const std::int32_t position = CheckedAdd<std::int32_t>(step.index, 1);
        SetCaption(
            DisplayFileName(step.name) + QStringLiteral(" (%1 x %2)").arg(Width()).arg(Height()) +
            QStringLiteral("        Bild %1 von %2").arg(position).arg(FileListBox1->Count()));
        // On screen before the next input is handled, so that picture and caption always agree.
        Image1->Repaint();
        if (step.startsShow) {
            Timer1->SetEnabled(true);
        } else if (step.fromTick) {
            Timer1->Restart();  // the interval counts from the display, however late it came
        }
        if (waiting_.empty()) {
            PrepareAhead(step.move);
        }
    } else {
        if (delivery.drawn) {
            Image1->Repaint();  // drawn as far as it went
        }
        // Shown only for the picture where the moves end; a picture passed on the way fails
        // quietly, and the show starts with the next one.
        if (!waiting_.empty() && !waiting_.front().command) {
            error = nullptr;
            waiting_.front().startsShow = waiting_.front().startsShow || step.startsShow;
        }
    }
    if (error) {
        Dispatch([&error] { std::rethrow_exception(error); });
    }
    RunWaiting();
}

void TImageForm::RunWaiting() {
    while (!awaited_ && !waiting_.empty()) {
        TStep step = std::move(waiting_.front());
        waiting_.pop_front();
        if (step.command) {
            Dispatch(step.command);
        } else {
            Dispatch([this, &step] { Start(std::move(step)); });
        }
    }
}

void TImageForm::OnShownPicture(std::function<void()> command) {
    if (!DisplayAwaited()) {
        command();
        return;
    }
    TStep step;
    step.command = std::move(command);
    waiting_.push_back(std::move(step));
}

bool TImageForm::TickAwaited() const {
    if (awaited_ && awaited_->fromTick) {
        return true;
    }
    for (const TStep& step : waiting_) {
        if (!step.command && step.fromTick) {
            return true;
        }
    }
    return false;
}

void TImageForm::StopDisplays() {
    waiting_.clear();
    awaited_.reset();
    busy_.reset();
    abandonedSinceShown_ = false;
    Pictures->Cancel();
}

void TImageForm::DropHeldPictures() {
    Pictures->DropPictures();
}

// What the keys and the mouse do in the window: navigation through the file list, the picture
// commands of show mode, and the key table that binds them to keys.
#include "ImageWin/ImageWin.h"

#include "Unit7/Unit7.h"
#include "platform/components/Application.h"
#include "platform/components/KeyCodes.h"
#include "platform/system/Checked.h"

#include <array>

namespace {

std::int32_t ItemCount() {
    return ImageForm->FileListBox1->Count();
}

bool Showing() {
    return ImageForm->Image1->Visible();
}

TBitmap& DisplayBitmap() {
    return ImageForm->Image1->Picture().Bitmap();
}

// After a turn the picture box draws the turned bitmap stretched into a box that fits the
// client area.
void Refit() {
    TImage* image = ImageForm->Image1;
    image->SetStretch(true);
    image->SetAutoSize(false);
    const TBitmap& bitmap = DisplayBitmap();
    // In screen pixels, as the display fits; the box takes the window units that hold them.
    const double ratio = bitmap.DevicePixelRatio();
    const double factor = FitFactor(bitmap.Width(), bitmap.Height(), ImageForm->DeviceClientWidth(),
                                    ImageForm->DeviceClientHeight());
    image->SetHeight(LogicalSize(ScaledSize(bitmap.Height(), factor), ratio));
    image->SetWidth(LogicalSize(ScaledSize(bitmap.Width(), factor), ratio));
}

}  // namespace

void Navigate(TTarget target) {
    if (!Showing()) {
        return;
    }
    TPrepare move = TPrepare::Following;
    switch (target) {
        case TTarget::Next:
            if (CurrentIndex >= CheckedSub<std::int32_t>(ItemCount(), 1)) {
                ShowBrowser();
                return;
            }
            CurrentIndex = CheckedAdd<std::int32_t>(CurrentIndex, 1);
            break;
        case TTarget::Previous:
            if (CurrentIndex <= 0) {
                ShowBrowser();
                return;
            }
            CurrentIndex = CheckedSub<std::int32_t>(CurrentIndex, 1);
            move = TPrepare::Preceding;
            break;
        case TTarget::First:
            CurrentIndex = 0;
            break;
        case TTarget::Last:
            CurrentIndex = CheckedSub<std::int32_t>(ItemCount(), 1);
            move = TPrepare::Preceding;
            break;
    }
    ImageForm->Anzeigen(CurrentIndex, move);
}

void NextPicture() {
    Navigate(TTarget::Next);
}

void PreviousPicture() {
    Navigate(TTarget::Previous);
}

void FirstPicture() {
    Navigate(TTarget::First);
}

void LastPicture() {
    Navigate(TTarget::Last);
}

// The transforms change the screen bitmap, which reports each change: the picture store then no
// longer keeps it as the picture its file shows.
void MirrorPicture() {
    MirrorBitmap(DisplayBitmap());
}

void FlipPicture() {
    FlipBitmap(DisplayBitmap());
}

void RotatePictureRight() {
    RotateBitmapRight(DisplayBitmap());
    Refit();
}

void RotatePictureLeft() {
    RotateBitmapLeft(DisplayBitmap());
    Refit();
}

namespace {

// When a row's command runs: at once (moves and the return to browse mode, which decide what
// is shown), or on the picture shown once the display awaited has arrived.
enum class TRuns { AtOnce, OnShownPicture };

// A row of the key table: a plain command with when it runs, or the navigation command with its
// target. The commands are references, so that a row without one does not compile.
class KeyCommand {
  public:
    constexpr KeyCommand(std::uint16_t key, void (&command)(), TRuns runs)
        : key_(key), plain_(&command), runs_(runs) {}
    constexpr KeyCommand(std::uint16_t key, void (&navigate)(TTarget), TTarget target)
        : key_(key), navigate_(&navigate), target_(target) {}

    std::uint16_t Key() const { return key_; }
    void Run() const {
        if (navigate_ != nullptr) {
            navigate_(target_);
        } else if (runs_ == TRuns::OnShownPicture) {
            ImageForm->OnShownPicture(plain_);
        } else {
            plain_();
        }
    }

  private:
    std::uint16_t key_;
    void (*plain_)() = nullptr;
    void (*navigate_)(TTarget) = nullptr;
    TTarget target_ = TTarget::Next;
    TRuns runs_ = TRuns::AtOnce;
};

// The key table; every other key gets the "no function" message.
constexpr auto kKeyTable = std::to_array<KeyCommand>({
    {vk::Return, Navigate, TTarget::Next},
    {vk::Right, Navigate, TTarget::Next},
    {vk::Down, Navigate, TTarget::Next},
    {vk::Left, Navigate, TTarget::Previous},
    {vk::Up, Navigate, TTarget::Previous},
    {vk::Home, Navigate, TTarget::First},
    {vk::End, Navigate, TTarget::Last},
    {vk::Escape, ShowBrowser, TRuns::AtOnce},
    {vk::H, MirrorPicture, TRuns::OnShownPicture},
    {vk::V, FlipPicture, TRuns::OnShownPicture},
    {vk::L, RotatePictureLeft, TRuns::OnShownPicture},
    {vk::R, RotatePictureRight, TRuns::OnShownPicture},
});

}  // namespace

void TImageForm::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    for (const KeyCommand& row : kKeyTable) {
        if (row.Key() == Key) {
            row.Run();
            return;
        }
    }
    // The message comes over the picture the moves before it reached.
    ImageForm->OnShownPicture(
        [key = Key] { ShowMessage(QStringLiteral("Taste %1 hat keine Funktion").arg(key)); });
}

void TImageForm::FormMouseDown(TObject*, TMouseButton, TShiftState Shift, int, int) {
    // The buttons held with the event decide, not the button that was pressed.
    if (Shift.Contains(TShift::ssLeft)) {
        NextPicture();
    } else if (Shift.Contains(TShift::ssRight)) {
        PreviousPicture();
    }
}

// What the keys and the mouse do in the window: navigation through the file list, the picture
// commands of show mode, and the key table that binds them to keys.
#include "ImageWin/ImageWin.h"

#include "Unit7/Unit7.h"
#include "platform/Application.h"
#include "platform/Checked.h"
#include "platform/KeyCodes.h"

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
    const double factor = FitFactor(bitmap.Width(), bitmap.Height(), ImageForm->ClientWidth(),
                                    ImageForm->ClientHeight());
    image->SetHeight(ScaledSize(bitmap.Height(), factor));
    image->SetWidth(ScaledSize(bitmap.Width(), factor));
}

}  // namespace

void NextPicture() {
    if (!Showing()) {
        return;
    }
    if (CurrentIndex >= CheckedSub<std::int32_t>(ItemCount(), 1)) {
        ShowBrowser();
    } else {
        CurrentIndex = CheckedAdd<std::int32_t>(CurrentIndex, 1);
        ImageForm->Anzeigen(CurrentIndex);
        PrepareAhead(TMove::Forward);
    }
}

void PreviousPicture() {
    if (!Showing()) {
        return;
    }
    if (CurrentIndex <= 0) {
        ShowBrowser();
    } else {
        CurrentIndex = CheckedSub<std::int32_t>(CurrentIndex, 1);
        ImageForm->Anzeigen(CurrentIndex);
        PrepareAhead(TMove::Back);
    }
}

void FirstPicture() {
    if (!Showing()) {
        return;
    }
    CurrentIndex = 0;
    ImageForm->Anzeigen(CurrentIndex);
    PrepareAhead(TMove::Forward);
}

void LastPicture() {
    if (!Showing()) {
        return;
    }
    CurrentIndex = CheckedSub<std::int32_t>(ItemCount(), 1);
    ImageForm->Anzeigen(CurrentIndex);
    PrepareAhead(TMove::Back);
}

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

struct KeyCommand {
    std::uint16_t key;
    // A reference, so that a row without a command does not compile.
    void (&command)();
};

// The key table; every other key gets the "no function" message.
constexpr auto kKeyTable = std::to_array<KeyCommand>({
    {vk::Return, NextPicture},
    {vk::Right, NextPicture},
    {vk::Down, NextPicture},
    {vk::Left, PreviousPicture},
    {vk::Up, PreviousPicture},
    {vk::Home, FirstPicture},
    {vk::End, LastPicture},
    {vk::Escape, ShowBrowser},
    {vk::H, MirrorPicture},
    {vk::V, FlipPicture},
    {vk::L, RotatePictureLeft},
    {vk::R, RotatePictureRight},
});

}  // namespace

void TImageForm::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    for (const KeyCommand& row : kKeyTable) {
        if (row.key == Key) {
            row.command();
            return;
        }
    }
    ShowMessage(QStringLiteral("Taste %1 hat keine Funktion").arg(Key));
}

void TImageForm::FormMouseDown(TObject*, TMouseButton, TShiftState Shift, int, int) {
    // The buttons held with the event decide, not the button that was pressed.
    if (Shift.Contains(TShift::ssLeft)) {
        NextPicture();
    } else if (Shift.Contains(TShift::ssRight)) {
        PreviousPicture();
    }
}
